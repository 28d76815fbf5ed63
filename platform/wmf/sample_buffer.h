// The sample buffer the writer hands out: a fixed maximum length and a settable length; and the
// writer's pool of freed buffers that new ones are taken from.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win32/com.h"
#include "platform/wmf/buffer.h"

namespace wmf {

// An encode asks for buffers of the same one or two sizes over and over; a fresh allocation of a
// large frame costs a round of page faults every time, a kept one none. Thread-safe.
class SampleBufferPool {
 public:
  // A kept buffer that holds `size` bytes (and not much more), or a new one; null without memory.
  std::unique_ptr<BYTE[]> Take(DWORD size, DWORD* capacity);
  // Keeps the buffer for a later Take while the pool holds few; frees it otherwise.
  void Give(std::unique_ptr<BYTE[]> data, DWORD capacity);

 private:
  std::mutex mutex_;
  std::vector<std::pair<DWORD, std::unique_ptr<BYTE[]>>> spare_;
  size_t spareBytes_ = 0;
};

class SampleBuffer final : public ComObject<INSSBuffer> {
 public:
  // Null when the memory cannot be had. With a pool, the memory comes from it and goes back to it.
  static SampleBuffer* Create(DWORD maxLength, std::shared_ptr<SampleBufferPool> pool = nullptr);
  ~SampleBuffer() override;

  HRESULT GetLength(DWORD* pdwLength) override;
  HRESULT SetLength(DWORD dwLength) override;
  HRESULT GetMaxLength(DWORD* pdwLength) override;
  HRESULT GetBuffer(BYTE** ppdwBuffer) override;
  HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) override;

 private:
  SampleBuffer(std::unique_ptr<BYTE[]> data, DWORD capacity, DWORD maxLength,
               std::shared_ptr<SampleBufferPool> pool)
      : data_(std::move(data)),
        capacity_(capacity),
        maxLength_(maxLength),
        length_(maxLength),
        pool_(std::move(pool)) {}

  std::unique_ptr<BYTE[]> data_;
  DWORD capacity_;
  DWORD maxLength_;
  DWORD length_;
  std::shared_ptr<SampleBufferPool> pool_;
};

}  // namespace wmf
