#include "platform/wmf/sample_buffer.h"

#include <new>

namespace wmf {
namespace {

constexpr DWORD kMaxSample = 1u << 30;

}  // namespace

SampleBuffer* SampleBuffer::Create(DWORD maxLength) {
  // Far above the largest frame or audio block an input type allows.
  if (maxLength > kMaxSample)
    return nullptr;
  // Filled by the caller: no need to clear it.
  std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[maxLength > 0 ? maxLength : 1]);
  if (!data)
    return nullptr;
  return new (std::nothrow) SampleBuffer(std::move(data), maxLength);
}

HRESULT SampleBuffer::GetLength(DWORD* pdwLength) {
  if (pdwLength == nullptr)
    return E_POINTER;
  *pdwLength = length_;
  return S_OK;
}

HRESULT SampleBuffer::SetLength(DWORD dwLength) {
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
