/*
 * Provides sample buffers of a fixed maximum length and recycles their memory through an optional
 * shared pool. Create takes memory from the pool or the heap, and the destructor gives pooled
 * memory back. Each buffer shares ownership of its pool, so the pool outlives the buffers drawn
 * from it. A mutex guards the pool's list and byte count; the buffer's own length has no lock.
 */
#include "platform/wmf/sample_buffer.h"

#include <new>

namespace wmf {
namespace {

constexpr DWORD kMaxSample = 1u << 30;
// What the pool keeps: a few frames, never much memory.
constexpr size_t kMaxSpareBuffers = 8;
constexpr size_t kMaxSpareBytes = size_t{64} << 20;

}  // namespace

std::unique_ptr<BYTE[]> SampleBufferPool::Take(DWORD size, DWORD* capacity) {
  {
    std::lock_guard lock(mutex_);
    auto best = spare_.end();
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
      // Halving limits the waste: for a request of 1000 bytes a capacity of 2001 still fits (2001
      // / 2 = 1000), but 2002 does not.
      const bool fits = it->first >= size && it->first / 2 <= size;
      if (fits && (best == spare_.end() || it->first < best->first))
        best = it;
    }
    if (best != spare_.end()) {
      *capacity = best->first;
      std::unique_ptr<BYTE[]> data = std::move(best->second);
      spareBytes_ -= best->first;
      spare_.erase(best);
      return data;
    }
  }
  // Filled by the caller: no need to clear it.
  *capacity = size > 0 ? size : 1;
  return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[*capacity]);
}

void SampleBufferPool::Give(std::unique_ptr<BYTE[]> data, DWORD capacity) {
  std::lock_guard lock(mutex_);
  // A refused buffer is freed with the `data` parameter. One larger than 64 MiB is never kept,
  // even by an empty pool.
  if (spare_.size() >= kMaxSpareBuffers || spareBytes_ + capacity > kMaxSpareBytes)
    return;
  spareBytes_ += capacity;
  spare_.emplace_back(capacity, std::move(data));
}

SampleBuffer* SampleBuffer::Create(DWORD maxLength, std::shared_ptr<SampleBufferPool> pool) {
  // Far above the largest frame or audio block an input type allows.
  if (maxLength > kMaxSample)
    return nullptr;
  DWORD capacity = 0;
  std::unique_ptr<BYTE[]> data;
  if (pool) {
    data = pool->Take(maxLength, &capacity);
  } else {
    // At least one byte is allocated, so a null pointer means only that memory ran out.
    capacity = maxLength > 0 ? maxLength : 1;
    data.reset(new (std::nothrow) BYTE[capacity]);
  }
  if (!data)
    return nullptr;
  return new (std::nothrow) SampleBuffer(std::move(data), capacity, maxLength, std::move(pool));
}

SampleBuffer::~SampleBuffer() {
  // The pool gets the real capacity, not maxLength_, because a recycled block can be larger than
  // this buffer's maximum.
  if (pool_ && data_)
    pool_->Give(std::move(data_), capacity_);
}

HRESULT SampleBuffer::GetLength(DWORD* pdwLength) {
  if (pdwLength == nullptr)
    return E_POINTER;
  *pdwLength = length_;
  return S_OK;
}

HRESULT SampleBuffer::SetLength(DWORD dwLength) {
  // The limit is the maximum asked for at creation, even when the block behind it is larger.
  if (dwLength > maxLength_)
    return E_INVALIDARG;
  length_ = dwLength;
  return S_OK;
}

HRESULT SampleBuffer::GetMaxLength(DWORD* pdwLength) {
  if (pdwLength == nullptr)
    return E_POINTER;
  *pdwLength = maxLength_;
  return S_OK;
}

HRESULT SampleBuffer::GetBuffer(BYTE** ppdwBuffer) {
  if (ppdwBuffer == nullptr)
    return E_POINTER;
  *ppdwBuffer = data_.get();
  return S_OK;
}

HRESULT SampleBuffer::GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) {
  if (ppdwBuffer == nullptr || pdwLength == nullptr)
    return E_POINTER;
  *ppdwBuffer = data_.get();
  *pdwLength = length_;
  return S_OK;
}

}  // namespace wmf
