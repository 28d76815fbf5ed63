// The memory of frames. Frames are made at the frame rate in a few sizes over and over, so a freed
// buffer is kept for the next frame of its size (up to a bound) rather than handed back to the
// system, which would clear every page of the next one again and, with many threads, unmap pages
// at a cost to all of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avs {

class FrameBuffer {
 public:
  // `size` bytes, aligned for any vector load; what they hold is left as it was.
  // Throws std::bad_alloc.
  explicit FrameBuffer(size_t size);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // The bytes of freed buffers kept now, and at most.
  static size_t KeptBytes();
  // Frees the kept buffers, as when no script is served any more.
  static void ReleaseKept();
  static constexpr size_t kMaxKeptBytes = size_t{192} << 20;

 private:
  uint8_t* data_;
  size_t size_;
};

}  // namespace avs
