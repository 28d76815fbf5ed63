// Windows Media status codes that the runtime returns and its callers test.
#pragma once

#include "platform/win32/hresult.h"

constexpr HRESULT NS_E_INVALID_REQUEST = MakeHResult(0xC00D002B);
constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = MakeHResult(0xC00D0BB8);
constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = MakeHResult(0xC00D0BBB);
constexpr HRESULT NS_E_AUDIO_CODEC_NOT_INSTALLED = MakeHResult(0xC00D0BC2);
constexpr HRESULT NS_E_AUDIO_CODEC_ERROR = MakeHResult(0xC00D0BC3);
constexpr HRESULT NS_E_VIDEO_CODEC_NOT_INSTALLED = MakeHResult(0xC00D0BC4);
constexpr HRESULT NS_E_VIDEO_CODEC_ERROR = MakeHResult(0xC00D0BC5);
constexpr HRESULT NS_E_UNSUPPORTED_PROPERTY = MakeHResult(0xC00D0BCD);
constexpr HRESULT NS_E_INVALID_NUM_PASSES = MakeHResult(0xC00D0BD5);
// A stream that a profile cannot hold: no media type, or a stream number already in use.
constexpr HRESULT NS_E_INVALID_STREAM = MakeHResult(0xC00D0BD0);
