// The codec catalogue: the codec information object and the VBR variants of its format lists.
#pragma once

#include "platform/wmf/wmsdk.h"

// Audio format item data: format index + pass count × VBR_OFFSET (0 passes for constant bit rate).
constexpr DWORD VBR_OFFSET = 5000;

// Hands out the codec information object with one reference: the one at *codecInfo when there is
// one, else a new one from a new profile manager.
HRESULT EnsureIWMCodecInfo3(IWMCodecInfo3** codecInfo);

// Sets "_VBRENABLED" (and, for VBR, "_PASSESUSED") for one codec before its formats are queried.
HRESULT ApplyVbrEnumeration(IWMCodecInfo3* codecInfo, REFGUID mediaType, DWORD codecIndex, BOOL vbr,
                            DWORD passes);
