// The sample buffer the writer hands out: a fixed maximum length and a settable length.
#pragma once

#include <memory>

#include "platform/win32/com.h"
#include "platform/wmf/buffer.h"

namespace wmf {

class SampleBuffer final : public ComObject<INSSBuffer> {
 public:
  // Null when the memory cannot be had.
  static SampleBuffer* Create(DWORD maxLength);

  HRESULT GetLength(DWORD* pdwLength) override;
  HRESULT SetLength(DWORD dwLength) override;
  HRESULT GetMaxLength(DWORD* pdwLength) override;
  HRESULT GetBuffer(BYTE** ppdwBuffer) override;
  HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) override;

 private:
  SampleBuffer(std::unique_ptr<BYTE[]> data, DWORD maxLength)
      : data_(std::move(data)), maxLength_(maxLength), length_(maxLength) {}

  std::unique_ptr<BYTE[]> data_;
  DWORD maxLength_;
  DWORD length_;
};

}  // namespace wmf
