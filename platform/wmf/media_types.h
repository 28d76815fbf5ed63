// Windows Media media types: the record, the video-info format block and the type GUIDs.
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/guid.h"
#include "platform/win32/media_formats.h"
#include "platform/win32/types.h"

// A media type handed out as one block: this record, then its format, which pbFormat points at.
struct WM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  // Tells which structure pbFormat points at: WMFORMAT_VideoInfo goes with WMVIDEOINFOHEADER,
  // WMFORMAT_WaveFormatEx with a WAVEFORMATEX.
  GUID formattype;
  IUnknown* pUnk;
  // Bytes at pbFormat, not counting this record; MediaTypeBlock copies exactly this many when
  // pbFormat is not null.
  ULONG cbFormat;
  BYTE* pbFormat;
};

using REFERENCE_TIME = LONGLONG;

struct WMVIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  // In 100-nanosecond units: 25 frames per second is 10,000,000 / 25 = 400,000.
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
// The structure travels as raw format bytes, so its layout must not shift: two RECTs of 16, two
// DWORDs of 4, the 8-byte time and the 40-byte bitmap header make 32 + 8 + 8 + 40 = 88.
static_assert(sizeof(WMVIDEOINFOHEADER) == 88);

constexpr GUID WMMEDIATYPE_Audio = MakeGuid("73647561-0000-0010-8000-00AA00389B71");
constexpr GUID WMMEDIATYPE_Video = MakeGuid("73646976-0000-0010-8000-00AA00389B71");

constexpr GUID WMFORMAT_WaveFormatEx = MakeGuid("05589F81-C356-11CE-BF01-00AA0055595A");
constexpr GUID WMFORMAT_VideoInfo = MakeGuid("05589F80-C356-11CE-BF01-00AA0055595A");

constexpr GUID WMMEDIASUBTYPE_PCM = MakeGuid("00000001-0000-0010-8000-00AA00389B71");
constexpr GUID WMMEDIASUBTYPE_RGB32 = MakeGuid("E436EB7E-524F-11CE-9F53-0020AF0BA770");
constexpr GUID WMMEDIASUBTYPE_RGB24 = MakeGuid("E436EB7D-524F-11CE-9F53-0020AF0BA770");
constexpr GUID WMMEDIASUBTYPE_RGB555 = MakeGuid("E436EB7C-524F-11CE-9F53-0020AF0BA770");
constexpr GUID WMMEDIASUBTYPE_RGB8 = MakeGuid("E436EB7A-524F-11CE-9F53-0020AF0BA770");
constexpr GUID WMMEDIASUBTYPE_RGB4 = MakeGuid("E436EB79-524F-11CE-9F53-0020AF0BA770");
constexpr GUID WMMEDIASUBTYPE_RGB1 = MakeGuid("E436EB78-524F-11CE-9F53-0020AF0BA770");
// The YUV subtypes carry their four-character code in the first GUID field, low byte first:
// 0x30323449 lies in memory as 49 34 32 30, which reads "I420".
constexpr GUID WMMEDIASUBTYPE_I420 = MakeGuid("30323449-0000-0010-8000-00AA00389B71");
constexpr GUID WMMEDIASUBTYPE_IYUV = MakeGuid("56555949-0000-0010-8000-00AA00389B71");
constexpr GUID WMMEDIASUBTYPE_YV12 = MakeGuid("32315659-0000-0010-8000-00AA00389B71");
constexpr GUID WMMEDIASUBTYPE_YUY2 = MakeGuid("32595559-0000-0010-8000-00AA00389B71");
constexpr GUID WMMEDIASUBTYPE_UYVY = MakeGuid("59565955-0000-0010-8000-00AA00389B71");
constexpr GUID WMMEDIASUBTYPE_YVYU = MakeGuid("55595659-0000-0010-8000-00AA00389B71");
constexpr GUID WMMEDIASUBTYPE_YVU9 = MakeGuid("39555659-0000-0010-8000-00AA00389B71");
