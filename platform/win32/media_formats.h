// The format records of uncompressed audio and video, with their Windows layout.
#pragma once

#include "platform/win32/types.h"

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
// Unpacked, the DWORD members would round the size up to 20; the packing keeps it at 18, so the
// tail can follow directly.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  // For PCM, channels times bytes per sample: 16-bit stereo gives 4, and at 48000 samples per
  // second nAvgBytesPerSec is 192000.
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// WAVEFORMATEXTENSIBLE's tail, after a WAVEFORMATEX whose cbSize is 22.
#pragma pack(push, 1)
struct WAVEFORMATEXTENSIBLE_TAIL {
  WORD wValidBitsPerSample;
  // Packing puts this at offset 2, right after the WORD.
  DWORD dwChannelMask;
  BYTE SubFormat[16];
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE_TAIL) == 22);

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // In an uncompressed bitmap a positive height means the bottom row comes first, a negative one
  // the top row.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);
