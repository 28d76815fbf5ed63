/*
 * Answers for one writer input from two private copies, the profile stream's settings and the
 * uncompressed media type. The getters read these copies, and SetMediaType is the one setter that
 * can change anything, namely the input type. Since the stream settings are a copy, later changes
 * to the profile's own object do not show here.
 */
#include "platform/wmf/input_props.h"

#include "platform/wmf/status.h"
#include "platform/wmf/stream_configuration.h"
#include "platform/wmf/wide_text.h"

namespace wmf {

HRESULT InputProps::GetType(GUID* pguidType) {
  // The input's major type is the stream's; SetMediaType keeps the two equal by refusing any
  // other.
  return GetStreamType(pguidType);
}

HRESULT InputProps::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) {
  return AnswerMediaType(inputType_, pType, pcbType);
}

HRESULT InputProps::SetMediaType(WM_MEDIA_TYPE* pType) {
  // An audio type cannot be put on a video stream or the reverse. A null pointer passes this test
  // and is left to TakeMediaType to answer.
  if (pType != nullptr && !(pType->majortype == stream_.type))
    return NS_E_INVALID_INPUT_FORMAT;
  return TakeMediaType(pType, &inputType_);
}

HRESULT InputProps::GetConnectionName(WCHAR* pwszName, WORD* pcchName) {
  return CopyText(stream_.connectionName, pwszName, pcchName);
}

HRESULT InputProps::GetGroupName(WCHAR* pwszName, WORD* pcchName) {
  // No group name is kept, so the answer is the empty text.
  return CopyText(std::u16string(), pwszName, pcchName);
}

HRESULT InputProps::GetStreamType(GUID* pguidStreamType) {
  if (pguidStreamType == nullptr)
    return E_POINTER;
  *pguidStreamType = stream_.type;
  return S_OK;
}

HRESULT InputProps::GetStreamNumber(WORD* pwStreamNum) {
  if (pwStreamNum == nullptr)
    return E_POINTER;
  *pwStreamNum = stream_.number;
  return S_OK;
}

HRESULT InputProps::GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) {
  return CopyText(stream_.name, pwszStreamName, pcchStreamName);
}

HRESULT InputProps::GetBitrate(DWORD* pdwBitrate) {
  if (pdwBitrate == nullptr)
    return E_POINTER;
  *pdwBitrate = stream_.bitrate;
  return S_OK;
}

HRESULT InputProps::GetBufferWindow(DWORD* pmsBufferWindow) {
  if (pmsBufferWindow == nullptr)
    return E_POINTER;
  *pmsBufferWindow = stream_.bufferWindow;
  return S_OK;
}

// The stream of an input is changed through the profile, never through its input.
HRESULT InputProps::SetStreamNumber(WORD) {
  return NS_E_INVALID_REQUEST;
}
HRESULT InputProps::SetStreamName(const WCHAR*) {
  return NS_E_INVALID_REQUEST;
}
HRESULT InputProps::SetConnectionName(const WCHAR*) {
  return NS_E_INVALID_REQUEST;
}
HRESULT InputProps::SetBitrate(DWORD) {
  return NS_E_INVALID_REQUEST;
}
HRESULT InputProps::SetBufferWindow(DWORD) {
  return NS_E_INVALID_REQUEST;
}

}  // namespace wmf
