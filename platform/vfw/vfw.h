// The AVIFile API: files and streams opened for reading. `.avi` files are read natively; `.avs`
// scripts are served by the frame server module.
#pragma once

#include "platform/win32/guid.h"
#include "platform/win32/hresult.h"
#include "platform/win32/types.h"

constexpr HRESULT MakeAviError(DWORD code) {
  return MakeHResult(0x80044000u + code);
}
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = MakeAviError(101);
constexpr HRESULT AVIERR_BADFORMAT = MakeAviError(102);
constexpr HRESULT AVIERR_MEMORY = MakeAviError(103);
constexpr HRESULT AVIERR_INTERNAL = MakeAviError(104);
constexpr HRESULT AVIERR_BADFLAGS = MakeAviError(105);
constexpr HRESULT AVIERR_BADPARAM = MakeAviError(106);
constexpr HRESULT AVIERR_BADSIZE = MakeAviError(107);
constexpr HRESULT AVIERR_BADHANDLE = MakeAviError(108);
constexpr HRESULT AVIERR_FILEREAD = MakeAviError(109);
constexpr HRESULT AVIERR_FILEWRITE = MakeAviError(110);
constexpr HRESULT AVIERR_FILEOPEN = MakeAviError(111);
constexpr HRESULT AVIERR_COMPRESSOR = MakeAviError(112);
constexpr HRESULT AVIERR_NOCOMPRESSOR = MakeAviError(113);
constexpr HRESULT AVIERR_READONLY = MakeAviError(114);
constexpr HRESULT AVIERR_NODATA = MakeAviError(115);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = MakeAviError(116);
constexpr HRESULT AVIERR_CANTCOMPRESS = MakeAviError(117);
constexpr HRESULT AVIERR_USERABORT = MakeAviError(198);
constexpr HRESULT AVIERR_ERROR = MakeAviError(199);

constexpr DWORD streamtypeAUDIO = MakeFourCC('a', 'u', 'd', 's');
constexpr DWORD streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');

constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_SHARE_DENY_NONE = 0x0040;

// Lets AVIStreamRead choose the count: one frame for video, a chunk's worth for audio.
constexpr LONG AVISTREAMREAD_CONVENIENT = -1;

struct AVISTREAMINFOA {
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  char szName[64];
};
static_assert(sizeof(AVISTREAMINFOA) == 140);

struct AVIFILE_HANDLE__;
struct AVISTREAM_HANDLE__;
using PAVIFILE = AVIFILE_HANDLE__*;
using PAVISTREAM = AVISTREAM_HANDLE__*;

// Counted: every AVIFileInit is matched by an AVIFileExit; calls without it fail.
void AVIFileInit();
void AVIFileExit();

HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR path, UINT mode, CLSID* handler);
// Why the calling thread's last AVIFileOpenA failed, in words for a person: the script's error
// with its file, line and column, or what is wrong with the file; "" after a success.
LPCSTR AVIFileGetOpenError();
ULONG AVIFileRelease(PAVIFILE file);
// The index-th file that an opened file reads (0: the file itself; for a script, then its imports
// and the files of its sources), null past the last. Valid while the file is open.
LPCSTR AVIFileInputFile(PAVIFILE file, LONG index);
// The index-th stream of the given type (0 = the first), or AVIERR_NODATA.
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG index);
ULONG AVIStreamRelease(PAVISTREAM stream);

// -1 for a bad handle.
LONG AVIStreamStart(PAVISTREAM stream);
LONG AVIStreamLength(PAVISTREAM stream);

// With a null format, *formatSize receives the size of the stream's format.
HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG* formatSize);
HRESULT AVIStreamInfoA(PAVISTREAM stream, AVISTREAMINFOA* info, LONG size);
// With a null buffer, *bytes and *samples receive what a read of that range would return.
HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG samples, LPVOID buffer, LONG bufferSize,
                      LONG* bytes, LONG* samplesRead);
