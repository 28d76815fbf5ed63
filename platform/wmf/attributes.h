// Typed values of the runtime (properties, enumeration settings), profile versions, and the names
// of the properties that codecs and stream configurations understand.
#pragma once

#include "platform/win32/types.h"

enum WMT_ATTR_DATATYPE {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,  // a 4-byte BOOL
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

enum WMT_VERSION {
  WMT_VER_4_0 = 0x00040000,
  WMT_VER_7_0 = 0x00070000,
  WMT_VER_8_0 = 0x00080000,
  WMT_VER_9_0 = 0x00090000,
};

// Stream properties (IWMPropertyVault) and codec enumeration settings (IWMCodecInfo3).
inline constexpr WCHAR g_wszVBREnabled[] = u"_VBRENABLED";          // BOOL
inline constexpr WCHAR g_wszNumPasses[] = u"_PASSESUSED";           // DWORD
inline constexpr WCHAR g_wszVBRQuality[] = u"_VBRQUALITY";          // DWORD, 0 to 100
inline constexpr WCHAR g_wszVBRBitrateMax[] = u"_RMAX";             // DWORD, bits per second
inline constexpr WCHAR g_wszVBRBufferWindowMax[] = u"_BMAX";        // DWORD, milliseconds
inline constexpr WCHAR g_wszComplexity[] = u"_COMPLEXITYEX";        // WORD, 0 to the maximum
inline constexpr WCHAR g_wszComplexityMax[] = u"_COMPLEXITYEXMAX";  // DWORD, a codec property
