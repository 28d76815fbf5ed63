// The stream configuration builders: a chosen audio format or explicit video numbers become a
// stream configuration of a profile, tagged with a language.
#pragma once

#include "platform/wmf/wmsdk.h"

using LCID = DWORD;

// Media type blocks handed out here are one allocation (the record, then its format); the
// caller frees them with FreeMediaTypeBlock.
void FreeMediaTypeBlock(WM_MEDIA_TYPE* block);

HRESULT GetFormatMediaType(WM_MEDIA_TYPE** mediaType, IWMCodecInfo3* codecInfo,
                           IWMStreamConfig** formatConfig, REFGUID type, DWORD codecIndex,
                           DWORD formatIndex, BOOL vbr, DWORD passes);
HRESULT CopyMediaType(WM_MEDIA_TYPE** copy, const WM_MEDIA_TYPE* source);
HRESULT CreateVideoMediaType(WM_MEDIA_TYPE** mediaType, IWMCodecInfo3* codecInfo, DWORD codecIndex,
                             double frameRate, DWORD width, DWORD height, DWORD bitrate, BOOL vbr,
                             DWORD passes);
HRESULT SetStreamLanguage(IWMStreamConfig* config, LCID lcid);
HRESULT CreateAudioStream(IWMStreamConfig** config, IWMCodecInfo3* codecInfo, IWMProfile* profile,
                          DWORD bufferWindow, DWORD codecIndex, DWORD formatIndex, BOOL vbr,
                          DWORD passes, LCID lcid);
HRESULT CreateVideoStream(IWMStreamConfig** config, IWMCodecInfo3* codecInfo, IWMProfile* profile,
                          DWORD codecIndex, DWORD bitrate, DWORD bufferWindow, DWORD width,
                          DWORD height, double frameRate, DWORD quality, DWORD secondsPerKeyFrame,
                          BOOL vbr, DWORD vbrMode, DWORD vbrQuality, DWORD peakBitrate,
                          DWORD peakBufferWindow, LCID lcid);
