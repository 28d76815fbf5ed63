#include "platform/avisynth/frame_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace avs {

namespace {

constexpr size_t kAlignment = 64;

// Set once the kept buffers are gone (the module is unloaded, or the program ends): buffers freed
// after that go straight back to the system.
std::atomic<bool> g_kept_gone{false};

// Freed buffers by size, the most recently freed last.
class Kept {
 public:
  ~Kept() {
    Release();
    g_kept_gone = true;
  }

  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [size, data] : buffers_)
      std::free(data);
    buffers_.clear();
    bytes_ = 0;
  }

  uint8_t* Take(size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = buffers_.size(); i-- > 0;) {
      if (buffers_[i].first == size) {
        uint8_t* data = buffers_[i].second;
        buffers_.erase(buffers_.begin() + static_cast<ptrdiff_t>(i));
        bytes_ -= size;
        return data;
      }
    }
    return nullptr;
  }

  // False when keeping it would pass the bound.
  bool Keep(size_t size, uint8_t* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes_ + size > FrameBuffer::kMaxKeptBytes)
      return false;
    try {
      buffers_.emplace_back(size, data);
    } catch (const std::bad_alloc&) {
      return false;
    }
    bytes_ += size;
    return true;
  }

  size_t Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<size_t, uint8_t*>> buffers_;
  size_t bytes_ = 0;
};

Kept& KeptBuffers() {
  static Kept kept;
  return kept;
}

}  // namespace

FrameBuffer::FrameBuffer(size_t size)
    : data_(g_kept_gone ? nullptr : KeptBuffers().Take(size)), size_(size) {
  if (data_ != nullptr)
    return;
  const size_t rounded = (std::max<size_t>(size, 1) + kAlignment - 1) / kAlignment * kAlignment;
  data_ = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, rounded));
  if (data_ == nullptr)
    throw std::bad_alloc();
}

FrameBuffer::~FrameBuffer() {
  if (g_kept_gone || !KeptBuffers().Keep(size_, data_))
    std::free(data_);
}

size_t FrameBuffer::KeptBytes() {
  return g_kept_gone ? 0 : KeptBuffers().Bytes();
}

void FrameBuffer::ReleaseKept() {
  if (!g_kept_gone)
    KeptBuffers().Release();
}

}  // namespace avs
