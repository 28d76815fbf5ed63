/*
 * Turns the media type of an uncompressed input into an AudioInput or VideoInput. Both readers
 * check the type and its format block, fill a local description and copy it to the caller at the
 * very end, so a rejected type leaves the caller's struct untouched. Video starts from a row of
 * the subtype table; the stride, the palette and the frame size are then worked out in that order,
 * because the frame size of packed layouts is built on the stride.
 */
#include "platform/wmf/input_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/wmf/status.h"

namespace wmf {
namespace {

// Keeps the int arithmetic below in range: the widest 32-bit row is 16384 * 32 = 524288 bits, or
// 65536 bytes.
constexpr int kMaxDimension = 16384;

struct SubtypeRow {
  const GUID* subtype;
  int bitCount;  // 0: any (YUV types)
  FrameLayout layout;
  AVPixelFormat pixelFormat;
  int chromaShiftX = 0;
  int chromaShiftY = 0;
};

// A nonzero bitCount also marks a row as RGB for ReadVideoInput, so a new YUV row must leave it 0.
// The Y, V, U layouts carry a pixel format whose planes run Y, U, V; the layout alone tells that
// the chroma planes are swapped.
const SubtypeRow kSubtypes[] = {
    {&WMMEDIASUBTYPE_RGB32, 32, FrameLayout::kPacked, AV_PIX_FMT_BGR0},
    {&WMMEDIASUBTYPE_RGB24, 24, FrameLayout::kPacked, AV_PIX_FMT_BGR24},
    {&WMMEDIASUBTYPE_RGB555, 16, FrameLayout::kPacked, AV_PIX_FMT_RGB555LE},
    {&WMMEDIASUBTYPE_RGB8, 8, FrameLayout::kPalette, AV_PIX_FMT_PAL8},
    {&WMMEDIASUBTYPE_RGB4, 4, FrameLayout::kPalette, AV_PIX_FMT_PAL8},
    {&WMMEDIASUBTYPE_RGB1, 1, FrameLayout::kPalette, AV_PIX_FMT_PAL8},
    {&WMMEDIASUBTYPE_I420, 0, FrameLayout::kYuv420, AV_PIX_FMT_YUV420P},
    {&WMMEDIASUBTYPE_IYUV, 0, FrameLayout::kYuv420, AV_PIX_FMT_YUV420P},
    {&WMMEDIASUBTYPE_YV12, 0, FrameLayout::kYvu420, AV_PIX_FMT_YUV420P},
    {&WMMEDIASUBTYPE_YUY2, 0, FrameLayout::kPacked, AV_PIX_FMT_YUYV422},
    {&WMMEDIASUBTYPE_UYVY, 0, FrameLayout::kPacked, AV_PIX_FMT_UYVY422},
    {&WMMEDIASUBTYPE_YVYU, 0, FrameLayout::kPacked, AV_PIX_FMT_YVYU422},
    {&WMMEDIASUBTYPE_YVU9, 0, FrameLayout::kYvu410, AV_PIX_FMT_YUV410P},
    {&WMMEDIASUBTYPE_YV16, 0, FrameLayout::kYvu, AV_PIX_FMT_YUV422P, 1, 0},
    {&WMMEDIASUBTYPE_YV24, 0, FrameLayout::kYvu, AV_PIX_FMT_YUV444P, 0, 0},
    {&WMMEDIASUBTYPE_Y41B, 0, FrameLayout::kYvu, AV_PIX_FMT_YUV411P, 2, 0},
    // Rows padded to 4 bytes, as a DIB's.
    {&WMMEDIASUBTYPE_Y800, 0, FrameLayout::kPacked, AV_PIX_FMT_GRAY8},
};

const SubtypeRow* FindSubtype(const GUID& subtype) {
  for (const SubtypeRow& row : kSubtypes) {
    if (*row.subtype == subtype)
      return &row;
  }
  return nullptr;
}

size_t FrameBytes(const VideoInput& v) {
  const size_t w = static_cast<size_t>(v.width);
  const size_t h = static_cast<size_t>(v.height);
  switch (v.layout) {
    case FrameLayout::kPacked:
    case FrameLayout::kPalette:
      return static_cast<size_t>(v.stride) * h;
    case FrameLayout::kYuv420:
    case FrameLayout::kYvu420:
      // Chroma sizes round up, so odd pictures keep their last column and row: 5x3 needs 15 + 2 *
      // 3 * 2 = 27 bytes.
      return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case FrameLayout::kYvu410:
      return w * h + 2 * ((w + 3) / 4) * ((h + 3) / 4);
    case FrameLayout::kYvu: {
      // The same rounding up for any shift: with chromaShiftX 2, a width of 10 gives (10 + 3) >> 2
      // = 3 chroma columns.
      const size_t cw = (w + (size_t{1} << v.chromaShiftX) - 1) >> v.chromaShiftX;
      const size_t ch = (h + (size_t{1} << v.chromaShiftY) - 1) >> v.chromaShiftY;
      return w * h + 2 * cw * ch;
    }
  }
  return 0;
}

// Palette entries follow the bitmap header in the format block.
void ReadPalette(const MediaTypeBlock& type, const BITMAPINFOHEADER& bmi, VideoInput* v) {
  // The bitmap header is the last member of WMVIDEOINFOHEADER, so the difference of the sizes is
  // where it starts; biSize then steps over it, extended headers included.
  const size_t offset = sizeof(WMVIDEOINFOHEADER) - sizeof(BITMAPINFOHEADER) + bmi.biSize;
  // Depths 1, 4 and 8 give 2, 16 and 256 entries, which is as many as the palette array holds.
  const size_t maxEntries = size_t{1} << v->bitCount;
  // A biClrUsed of 0 means a full table by the DIB convention, and a count above the depth's
  // maximum is cut to it. What the format block really holds limits it further below.
  size_t entries = bmi.biClrUsed != 0 && bmi.biClrUsed < maxEntries ? bmi.biClrUsed : maxEntries;
  if (offset >= type.FormatSize())
    entries = 0;
  else
    entries = std::min(entries, (type.FormatSize() - offset) / sizeof(RGBQUAD));
  for (size_t i = 0; i < entries; ++i) {
    RGBQUAD q;
    std::memcpy(&q, type.Format() + offset + i * sizeof q, sizeof q);
    v->palette[i] =
        0xFF000000u | (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
  }
  // Without a palette, a grey ramp keeps the picture readable.
  if (entries == 0) {
    // The ramp spans black to white at each depth: 4 bits step by 255 / 15 = 17, 1 bit gives 0 and
    // 255.
    for (size_t i = 0; i < maxEntries; ++i) {
      uint32_t g = static_cast<uint32_t>(i * 255 / (maxEntries - 1));
      v->palette[i] = 0xFF000000u | (g << 16) | (g << 8) | g;
    }
  }
}

}  // namespace

HRESULT ReadAudioInput(const MediaTypeBlock& type, AudioInput* input) {
  const WM_MEDIA_TYPE& t = type.Type();
  // 16 bytes reach through wBitsPerSample, which is all a plain PCM header must have; cbSize may
  // be absent.
  if (!(t.majortype == WMMEDIATYPE_Audio) || !(t.subtype == WMMEDIASUBTYPE_PCM) ||
      !(t.formattype == WMFORMAT_WaveFormatEx) || type.FormatSize() < 16)
    return NS_E_INVALID_INPUT_FORMAT;
  WAVEFORMATEX wave{};
  std::memcpy(&wave, type.Format(), std::min<size_t>(type.FormatSize(), sizeof wave));
  WORD tag = wave.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (type.FormatSize() < sizeof(WAVEFORMATEX) + sizeof(WAVEFORMATEXTENSIBLE_TAIL))
      return NS_E_INVALID_INPUT_FORMAT;
    WAVEFORMATEXTENSIBLE_TAIL tail;
    std::memcpy(&tail, type.Format() + sizeof(WAVEFORMATEX), sizeof tail);
    // The first two bytes of the subformat GUID hold the classic format tag, so the checks below
    // serve both header forms.
    std::memcpy(&tag, tail.SubFormat, sizeof tag);
  }
  AudioInput a;
  a.sampleRate = static_cast<int>(wave.nSamplesPerSec);
  a.channels = wave.nChannels;
  a.bitsPerSample = wave.wBitsPerSample;
  a.blockAlign = wave.nBlockAlign;
  a.isFloat = tag == WAVE_FORMAT_IEEE_FLOAT;
  if (tag == WAVE_FORMAT_PCM) {
    switch (a.bitsPerSample) {
      case 8:
        a.sampleFormat = AV_SAMPLE_FMT_U8;
        break;
      case 16:
        a.sampleFormat = AV_SAMPLE_FMT_S16;
        break;
      case 24:
      // bitsPerSample stays 24 here, which still tells such input from true 32-bit samples.
      case 32:
        a.sampleFormat = AV_SAMPLE_FMT_S32;
        break;
      default:
        return NS_E_INVALID_INPUT_FORMAT;
    }
  } else if (a.isFloat) {
    if (a.bitsPerSample == 32)
      a.sampleFormat = AV_SAMPLE_FMT_FLT;
    else if (a.bitsPerSample == 64)
      a.sampleFormat = AV_SAMPLE_FMT_DBL;
    else
      return NS_E_INVALID_INPUT_FORMAT;
  } else {
    return NS_E_INVALID_INPUT_FORMAT;
  }
  // The block must be tightly packed: 24-bit stereo needs 2 * 24 / 8 = 6 bytes, so samples padded
  // to 8 bytes a block are refused.
  if (a.channels < 1 || a.channels > 8 || a.sampleRate < 1000 || a.sampleRate > 384000 ||
      a.blockAlign != a.channels * a.bitsPerSample / 8)
    return NS_E_INVALID_INPUT_FORMAT;
  *input = a;
  return S_OK;
}

HRESULT ReadVideoInput(const MediaTypeBlock& type, VideoInput* input) {
  const WM_MEDIA_TYPE& t = type.Type();
  const WMVIDEOINFOHEADER* info = type.FormatAs<WMVIDEOINFOHEADER>();
  const SubtypeRow* row = FindSubtype(t.subtype);
  if (!(t.majortype == WMMEDIATYPE_Video) || !(t.formattype == WMFORMAT_VideoInfo) ||
      info == nullptr || row == nullptr)
    return NS_E_INVALID_INPUT_FORMAT;
  const BITMAPINFOHEADER& bmi = info->bmiHeader;
  VideoInput v;
  v.width = bmi.biWidth;
  // INT32_MIN has no positive counterpart for abs; 0 makes it fail the range check below.
  v.height = bmi.biHeight == INT32_MIN ? 0 : std::abs(bmi.biHeight);
  v.layout = row->layout;
  v.pixelFormat = row->pixelFormat;
  v.bitCount = row->bitCount != 0 ? row->bitCount : bmi.biBitCount;
  v.chromaShiftX = row->chromaShiftX;
  v.chromaShiftY = row->chromaShiftY;
  const bool rgb = row->bitCount != 0;
  // RGB headers must agree with their subtype in depth and be uncompressed. For YUV the subtype
  // decides, and the header's depth and compression are not compared.
  if (v.width < 1 || v.width > kMaxDimension || v.height < 1 || v.height > kMaxDimension ||
      (rgb && (bmi.biBitCount != row->bitCount || bmi.biCompression != BI_RGB)))
    return NS_E_INVALID_INPUT_FORMAT;
  if (rgb) {
    // A positive height means bottom-up for RGB alone; for YUV the sign is dropped and bottomUp
    // stays false.
    v.bottomUp = bmi.biHeight > 0;
    // DIB rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, rounded up to 16 bytes.
    v.stride = ((v.width * v.bitCount + 31) / 32) * 4;
  } else if (v.pixelFormat == AV_PIX_FMT_GRAY8) {
    v.stride = (v.width + 3) & ~3;
  } else {
    // Packed YUV stores two pixels in 4 bytes, so a width of 5 takes 3 pairs, 12 bytes. Planar
    // luma rows have no padding.
    v.stride = v.layout == FrameLayout::kPacked ? ((v.width + 1) / 2) * 4 : v.width;
  }
  if (v.layout == FrameLayout::kPalette)
    ReadPalette(type, bmi, &v);
  v.frameSize = FrameBytes(v);
  *input = v;
  return S_OK;
}

}  // namespace wmf
