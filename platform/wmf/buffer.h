// INSSBuffer: a sample buffer allocated by the writer and filled by its caller.
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/types.h"

struct INSSBuffer : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("FEE9FFEF-408D-4A4A-A53D-C566A914ADAE");

  virtual HRESULT GetLength(DWORD* pdwLength) = 0;
  // Fails with E_INVALIDARG above the maximum length.
  virtual HRESULT SetLength(DWORD dwLength) = 0;
  virtual HRESULT GetMaxLength(DWORD* pdwLength) = 0;
  virtual HRESULT GetBuffer(BYTE** ppdwBuffer) = 0;
  virtual HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) = 0;

 protected:
  ~INSSBuffer() = default;
};
constexpr IID IID_INSSBuffer = INSSBuffer::iid;
