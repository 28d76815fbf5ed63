/*
 * Builds the profiles, media types, pictures and tones that the tests feed to a Windows Media
 * writer, and drives the writer itself. A stream starts as a format from the codec enumeration, is
 * adjusted from a spec and then added to a profile. WriterSession::Setup gives that profile, the
 * input types and the output name to a new writer, and must succeed before samples are sent. Write
 * and Preprocess then copy each byte vector into a sample allocated by that writer. Pictures and
 * tones are computed from their arguments alone, so two passes or two runs receive identical
 * input.
 */
#include "tests/wmf/wmf_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "platform/win32/strings.h"

namespace wmf_test {
namespace {

// Copies the value's bytes as they lie in memory, so it suits plain structures and numbers only. A
// type holding pointers or containers would leave addresses in the output.
template <class T>
void Append(std::vector<BYTE>& out, const T& value) {
  const auto* p = reinterpret_cast<const BYTE*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// Joins the media type and its format bytes into one allocation. The type is taken by value, so
// filling in cbFormat and pbFormat leaves the caller's structure alone. pbFormat holds an absolute
// address: it survives a move of the vector, but in a copy it still points at the source, so a
// copy needs the pointer set again.
std::vector<BYTE> Block(WM_MEDIA_TYPE type, const std::vector<BYTE>& format) {
  type.cbFormat = static_cast<ULONG>(format.size());
  std::vector<BYTE> out(sizeof(WM_MEDIA_TYPE) + format.size());
  type.pbFormat = out.data() + sizeof(WM_MEDIA_TYPE);
  std::memcpy(out.data(), &type, sizeof type);
  std::copy(format.begin(), format.end(), out.begin() + sizeof(WM_MEDIA_TYPE));
  return out;
}

// Serves both DWORD and BOOL properties, since each is 4 bytes wide. WORD properties need a count
// of 2 and go to SetProperty directly.
HRESULT SetDword(IWMPropertyVault* vault, const WCHAR* name, WMT_ATTR_DATATYPE type, DWORD v) {
  return vault->SetProperty(name, type, reinterpret_cast<const BYTE*>(&v), 4);
}

// Converts full-range RGB to BT.601 video range, where luma runs from 16 to 235. White (255, 255,
// 255) gives 16 + 219.859 * 255 / 256, which is 235. The factors for u and for v each add up to
// zero, so greys stay at about 128.
void Yuv(Rgb c, BYTE* y, BYTE* u, BYTE* v) {
  *y = static_cast<BYTE>(16 + (65.738 * c.r + 129.057 * c.g + 25.064 * c.b) / 256);
  *u = static_cast<BYTE>(128 + (-37.945 * c.r - 74.494 * c.g + 112.439 * c.b) / 256);
  *v = static_cast<BYTE>(128 + (112.439 * c.r - 94.154 * c.g - 18.285 * c.b) / 256);
}

// The colour of pixel (x, y), y counted from the top.
Rgb PixelAt(int x, int y, int width, int height, int frame, Rgb top, Rgb bottom) {
  Rgb c = y < height / 2 ? top : bottom;
  // The bar moves 4 pixels a frame and wraps at the width: at width 176, frame 44 is back at
  // column 0. It is 8 pixels wide and is cut off at the right edge, so at column 172 only 4 pixels
  // show. With height 144 it covers rows 61 to 83.
  const int bar = (frame * 4) % width;
  if (x >= bar && x < bar + 8 && y > height / 2 - 12 && y < height / 2 + 12)
    c = Rgb{240, 240, 240};
  // The hash mixes position and frame number, so the noise changes from frame to frame yet repeats
  // exactly in each run. Unsigned arithmetic lets the products wrap without undefined behaviour.
  const uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                     static_cast<uint32_t>(frame) * 83492791u;
  // The remainder 0 to 16 becomes an offset from -8 to 8.
  int noise = static_cast<int>(h % 17) - 8;
  // The sum is formed as an int and clamped before the cast, so 255 + 8 stays 255 and doesn't wrap
  // to 7. All three channels get the same offset.
  auto add = [noise](BYTE v) { return static_cast<BYTE>(std::clamp(v + noise, 0, 255)); };
  return Rgb{add(c.r), add(c.g), add(c.b)};
}

// Palette formats: 0 = top colour, 1 = bottom colour, 2 = white (the bar).
BYTE PaletteIndex(int x, int y, int width, int height, int frame) {
  // The bar has to follow the same arithmetic as in PixelAt, so that palette pictures show the
  // same movement. Palette pictures get no noise, because an index can't be shifted a little in
  // brightness.
  const int bar = (frame * 4) % width;
  if (x >= bar && x < bar + 8 && y > height / 2 - 12 && y < height / 2 + 12)
    return 2;
  return y < height / 2 ? 0 : 1;
}

}  // namespace

// The codec information is another interface of the profile manager. The returned pointer holds
// its own reference, so the object outlives the local manager.
ComPtr<IWMCodecInfo3> CodecInfo() {
  ComPtr<IWMProfileManager> manager;
  EXPECT_EQ(WMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMCodecInfo3> info;
  EXPECT_EQ(manager.As(&info), S_OK);
  return info;
}

// Version 9 is used because the manager accepts it, while it turns version 8 down.
ComPtr<IWMProfile> EmptyProfile() {
  ComPtr<IWMProfileManager> manager;
  EXPECT_EQ(WMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMProfile> profile;
  EXPECT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf()), S_OK);
  return profile;
}

// Takes the codec's first format as a template, writes the spec's size, rate and timing into it,
// and uses the result as the media type of a new stream. The first failure in the format lookup,
// stream creation or media type is returned at once; otherwise the result is that of AddStream.
HRESULT AddVideoStream(IWMProfile* profile, const VideoSpec& spec) {
  ComPtr<IWMCodecInfo3> info = CodecInfo();
  const BOOL vbr = spec.vbr ? TRUE : FALSE;
  // The enumeration setting selects which formats the codec lists, so it has to be made before
  // GetCodecFormat picks number 0.
  info->SetCodecEnumerationSetting(WMMEDIATYPE_Video, spec.codecIndex, g_wszVBREnabled,
                                   WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&vbr), 4);
  ComPtr<IWMStreamConfig> format;
  HRESULT hr =
      info->GetCodecFormat(WMMEDIATYPE_Video, spec.codecIndex, 0, format.ReleaseAndGetAddressOf());
  if (FAILED(hr))
    return hr;
  ComPtr<IWMMediaProps> formatProps;
  format.As(&formatProps);
  DWORD size = 0;
  // The first call only asks for the size, and the second fills the block.
  formatProps->GetMediaType(nullptr, &size);
  std::vector<BYTE> block(size);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
  formatProps->GetMediaType(type, &size);
  // This points into the block, so the edits below change the very type that SetMediaType receives
  // later. The block must stay alive until then.
  auto* vih = reinterpret_cast<WMVIDEOINFOHEADER*>(type->pbFormat);
  vih->rcSource.right = vih->rcTarget.right = spec.width;
  vih->rcSource.bottom = vih->rcTarget.bottom = spec.height;
  vih->dwBitRate = spec.bitrate;
  // The frame duration is in units of 100 nanoseconds: 25 frames a second gives 400000. The added
  // 0.5 makes the cast round to the nearest unit instead of cutting off.
  vih->AvgTimePerFrame = static_cast<LONGLONG>(10000000 / spec.fps + 0.5);
  vih->bmiHeader.biWidth = spec.width;
  vih->bmiHeader.biHeight = spec.height;

  ComPtr<IWMStreamConfig> config;
  hr = profile->CreateNewStream(WMMEDIATYPE_Video, config.ReleaseAndGetAddressOf());
  if (FAILED(hr))
    return hr;
  // The rate is given twice, here and in the format's dwBitRate, and both come from the same spec
  // value.
  config->SetBitrate(spec.bitrate);
  config->SetBufferWindow(spec.bufferWindow);
  ComPtr<IWMVideoMediaProps> props;
  config.As(&props);
  hr = props->SetMediaType(type);
  if (FAILED(hr))
    return hr;
  props->SetQuality(spec.quality);
  // Seconds become units of 100 nanoseconds, so 5 turns into 50000000. Widening first keeps the
  // product in 64 bits, as 300 seconds would already exceed a 32-bit int.
  props->SetMaxKeyFrameSpacing(LONGLONG{spec.keyFrameSeconds} * 10000000);
  ComPtr<IWMPropertyVault> vault;
  config.As(&vault);
  SetDword(vault.Get(), g_wszVBREnabled, WMT_TYPE_BOOL, vbr);
  // An optional that isn't set adds no property at all, which is different from storing a zero.
  if (spec.vbrQuality)
    SetDword(vault.Get(), g_wszVBRQuality, WMT_TYPE_DWORD, *spec.vbrQuality);
  if (spec.peakBitrate)
    SetDword(vault.Get(), g_wszVBRBitrateMax, WMT_TYPE_DWORD, *spec.peakBitrate);
  if (spec.peakBuffer)
    SetDword(vault.Get(), g_wszVBRBufferWindowMax, WMT_TYPE_DWORD, *spec.peakBuffer);
  if (spec.complexity) {
    // Complexity is a WORD of 2 bytes. SetDword always passes 4, which the vault refuses for this
    // type.
    WORD level = *spec.complexity;
    vault->SetProperty(g_wszComplexity, WMT_TYPE_WORD, reinterpret_cast<const BYTE*>(&level), 2);
  }
  if (!spec.language.empty()) {
    ComPtr<IWMStreamConfig3> config3;
    config.As(&config3);
    config3->SetLanguage(spec.language.c_str());
  }
  // The number is fixed, so a profile can take one video stream from this function, and a second
  // is refused by AddStream.
  config->SetStreamNumber(2);
  config->SetStreamName(u"Video");
  config->SetConnectionName(u"VideoConnect");
  return profile->AddStream(config.Get());
}

// Unlike the video version, this takes the listed format unchanged. Sample rate, channels and bit
// rate are chosen through formatIndex, for which FindAudioFormat can supply the value.
HRESULT AddAudioStream(IWMProfile* profile, const AudioSpec& spec) {
  ComPtr<IWMCodecInfo3> info = CodecInfo();
  const BOOL vbr = spec.vbr ? TRUE : FALSE;
  info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, spec.codecIndex, g_wszVBREnabled,
                                   WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&vbr), 4);
  // The pass count is set only for variable rate. Like the setting above, it shapes the list that
  // formatIndex counts through, so it must come before the lookup.
  if (spec.vbr)
    info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, spec.codecIndex, g_wszNumPasses,
                                     WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&spec.passes),
                                     4);
  ComPtr<IWMStreamConfig> format;
  HRESULT hr = info->GetCodecFormat(WMMEDIATYPE_Audio, spec.codecIndex, spec.formatIndex,
                                    format.ReleaseAndGetAddressOf());
  if (FAILED(hr))
    return hr;
  ComPtr<IWMMediaProps> formatProps;
  format.As(&formatProps);
  DWORD size = 0;
  formatProps->GetMediaType(nullptr, &size);
  std::vector<BYTE> block(size);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
  formatProps->GetMediaType(type, &size);
  // The stream's bit rate is read from the chosen format, so the two can't disagree.
  DWORD bitrate = 0;
  format->GetBitrate(&bitrate);

  ComPtr<IWMStreamConfig> config;
  hr = profile->CreateNewStream(WMMEDIATYPE_Audio, config.ReleaseAndGetAddressOf());
  if (FAILED(hr))
    return hr;
  config->SetBitrate(bitrate);
  // The buffer window is in milliseconds, so this is three seconds.
  config->SetBufferWindow(3000);
  ComPtr<IWMMediaProps> props;
  config.As(&props);
  hr = props->SetMediaType(type);
  if (FAILED(hr))
    return hr;
  ComPtr<IWMPropertyVault> vault;
  config.As(&vault);
  SetDword(vault.Get(), g_wszVBREnabled, WMT_TYPE_BOOL, vbr);
  if (!spec.language.empty()) {
    ComPtr<IWMStreamConfig3> config3;
    config.As(&config3);
    config3->SetLanguage(spec.language.c_str());
  }
  // Audio is number 1 and video number 2, so one profile can hold a stream from each function in
  // either order.
  config->SetStreamNumber(1);
  config->SetStreamName(u"Audio");
  config->SetConnectionName(u"AudioConnect");
  return profile->AddStream(config.Get());
}

// Walks the codec's formats and returns the index of the first whose sample rate, channel count
// and bit rate all match exactly, or -1 when none does. The index is meaningful only with the same
// codec, variable-rate flag and pass count, because those decide what the list contains.
int FindAudioFormat(DWORD codecIndex, bool vbr, DWORD passes, DWORD rate, WORD channels,
                    DWORD bitrate) {
  ComPtr<IWMCodecInfo3> info = CodecInfo();
  const BOOL flag = vbr ? TRUE : FALSE;
  info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codecIndex, g_wszVBREnabled, WMT_TYPE_BOOL,
                                   reinterpret_cast<const BYTE*>(&flag), 4);
  if (vbr)
    info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codecIndex, g_wszNumPasses, WMT_TYPE_DWORD,
                                     reinterpret_cast<const BYTE*>(&passes), 4);
  // Starting at 0 means the search finds nothing and returns -1 if no count is delivered.
  DWORD count = 0;
  info->GetCodecFormatCount(WMMEDIATYPE_Audio, codecIndex, &count);
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IWMStreamConfig> format;
    info->GetCodecFormat(WMMEDIATYPE_Audio, codecIndex, i, format.ReleaseAndGetAddressOf());
    ComPtr<IWMMediaProps> props;
    format.As(&props);
    DWORD size = 0;
    props->GetMediaType(nullptr, &size);
    std::vector<BYTE> block(size);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    props->GetMediaType(type, &size);
    // Points into this round's block, so it is valid only until the end of the loop body.
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    DWORD formatBitrate = 0;
    format->GetBitrate(&formatBitrate);
    if (wave->nSamplesPerSec == rate && wave->nChannels == channels && formatBitrate == bitrate)
      return static_cast<int>(i);
  }
  return -1;
}

// Describes uncompressed video as one block: the media type, a WMVIDEOINFOHEADER and, for RGB with
// up to 8 bits a pixel, the palette.
std::vector<BYTE> VideoInputType(const GUID& subtype, int bitCount, int width, int height) {
  const bool rgb = subtype == WMMEDIASUBTYPE_RGB32 || subtype == WMMEDIASUBTYPE_RGB24 ||
                   subtype == WMMEDIASUBTYPE_RGB555 || subtype == WMMEDIASUBTYPE_RGB8 ||
                   subtype == WMMEDIASUBTYPE_RGB4 || subtype == WMMEDIASUBTYPE_RGB1;
  WMVIDEOINFOHEADER vih{};
  vih.rcSource = {0, 0, width, height};
  vih.rcTarget = vih.rcSource;
  // Fixed at 40 ms a frame, in units of 100 nanoseconds, to match the 400000 steps between samples
  // in the tests.
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
  // RGB layouts share BI_RGB and differ by bit count. For the YUV subtypes, the first field of the
  // GUID is the four-character code that biCompression expects.
  vih.bmiHeader.biCompression = rgb ? BI_RGB : subtype.Data1;
  std::vector<BYTE> format;
  Append(format, vih);
  if (rgb && bitCount <= 8) {
    const Rgb colours[3] = {kRed, kBlue, Rgb{240, 240, 240}};
    // 1, 4 and 8 bits give 2, 16 and 256 entries. The first three match the indices from
    // PaletteIndex, and the rest are black. With 1 bit only the first two colours fit.
    const int entries = 1 << bitCount;
    vih.bmiHeader.biClrUsed = 0;
    for (int i = 0; i < entries; ++i) {
      const Rgb c = i < 3 ? colours[i] : Rgb{0, 0, 0};
      // RGBQUAD stores blue first, then green and red.
      Append(format, RGBQUAD{c.b, c.g, c.r, 0});
    }
  }
  WM_MEDIA_TYPE type{};
  type.majortype = WMMEDIATYPE_Video;
  type.subtype = subtype;
  type.bFixedSizeSamples = TRUE;
  type.formattype = WMFORMAT_VideoInfo;
  return Block(type, format);
}

std::vector<BYTE> AudioInputType(WORD tag, int bits, int rate, int channels) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = tag;
  wave.nChannels = static_cast<WORD>(channels);
  wave.nSamplesPerSec = static_cast<DWORD>(rate);
  wave.wBitsPerSample = static_cast<WORD>(bits);
  // One sample for all channels: 16-bit stereo gives 2 * 16 / 8 = 4 bytes, and at 44100 Hz 176400
  // bytes a second.
  wave.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wave.nAvgBytesPerSec = wave.nBlockAlign * static_cast<DWORD>(rate);
  std::vector<BYTE> format;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // Integer PCM in the extensible layout: the sub-format's first word is the PCM tag.
    wave.cbSize = sizeof(WAVEFORMATEXTENSIBLE_TAIL);
    // Append copies the structure as it stands, so cbSize has to be filled in before this call.
    Append(format, wave);
    WAVEFORMATEXTENSIBLE_TAIL tail{};
    tail.wValidBitsPerSample = static_cast<WORD>(bits);
    // Speaker bits: 3 is front left plus front right, and 4 is front centre, used for mono.
    tail.dwChannelMask = channels == 2 ? 3 : 4;
    std::memcpy(tail.SubFormat, &WMMEDIASUBTYPE_PCM, sizeof tail.SubFormat);
    Append(format, tail);
  } else {
    Append(format, wave);
  }
  WM_MEDIA_TYPE type{};
  type.majortype = WMMEDIATYPE_Audio;
  type.subtype = WMMEDIASUBTYPE_PCM;
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = wave.nBlockAlign;
  type.formattype = WMFORMAT_WaveFormatEx;
  return Block(type, format);
}

// Every layout shows the same scene. RGB is written directly, while the YUV formats are first
// computed at full resolution and then reduced to the chroma layout of the subtype. Palette
// formats store indices only, so for them the top and bottom colours come from the palette in the
// media type, not from the arguments.
std::vector<BYTE> VideoFrame(const GUID& subtype, int bitCount, int width, int height, int frame,
                             Rgb top, Rgb bottom) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  std::vector<BYTE> out;
  auto rgbAt = [&](int x, int y) { return PixelAt(x, y, width, height, frame, top, bottom); };
  if (subtype == WMMEDIASUBTYPE_RGB32 || subtype == WMMEDIASUBTYPE_RGB24 ||
      subtype == WMMEDIASUBTYPE_RGB555 || subtype == WMMEDIASUBTYPE_RGB8 ||
      subtype == WMMEDIASUBTYPE_RGB4 || subtype == WMMEDIASUBTYPE_RGB1) {
    // Rows are padded to 4 bytes. At 24 bits and width 10, (240 + 31) / 32 = 8 words make 32
    // bytes: 30 of pixels and 2 of padding.
    const size_t stride = ((w * bitCount + 31) / 32) * 4;
    out.assign(stride * h, 0);
    for (int row = 0; row < height; ++row) {
      BYTE* line = out.data() + static_cast<size_t>(row) * stride;
      // RGB rows are stored from the bottom of the picture, so row 0 in memory holds the last
      // line.
      const int y = height - 1 - row;  // bottom-up
      for (int x = 0; x < width; ++x) {
        const Rgb c = rgbAt(x, y);
        if (bitCount == 32 || bitCount == 24) {
          BYTE* p = line + x * (bitCount / 8);
          p[0] = c.b;
          p[1] = c.g;
          p[2] = c.r;
        } else if (bitCount == 16) {
          // Five bits per channel with red on top: pure red becomes 31 << 10, or 0x7C00.
          const WORD v = static_cast<WORD>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
          std::memcpy(line + x * 2, &v, 2);
        } else {
          const BYTE index = PaletteIndex(x, y, width, height, frame);
          const int perByte = 8 / bitCount;
          // The leftmost pixel takes the highest bits. At 4 bits, pixel 0 is shifted by 4 and
          // pixel 1 by 0; at 1 bit, pixel 0 is shifted by 7.
          const int shift = 8 - bitCount * (x % perByte + 1);
          // The bits are merged into a buffer that assign has zeroed. At 1 bit the mask turns
          // index 2 into 0, so the bar is drawn in the first palette colour.
          line[x / perByte] |= static_cast<BYTE>((index & ((1 << bitCount) - 1)) << shift);
        }
      }
    }
    return out;
  }
  std::vector<BYTE> ys(w * h), us(w * h), vs(w * h);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      Yuv(rgbAt(x, y), &ys[i], &us[i], &vs[i]);
    }
  }
  // Writes the full Y plane followed by two reduced chroma planes. divX and divY tell how many
  // columns and rows share one chroma value.
  auto planar = [&](size_t divX, size_t divY, bool vFirst) {
    // Rounding up keeps a value for a partly filled last block: width 5 with divX 2 gives 3
    // columns.
    const size_t cw = (w + divX - 1) / divX;
    const size_t ch = (h + divY - 1) / divY;
    out = ys;
    std::vector<BYTE> u(cw * ch), v(cw * ch);
    for (size_t y = 0; y < ch; ++y) {
      for (size_t x = 0; x < cw; ++x) {
        // Each chroma value is taken from the top left pixel of its block, without averaging, so
        // width 5 halved reads columns 0, 2 and 4.
        const size_t i = std::min(y * divY, h - 1) * w + std::min(x * divX, w - 1);
        u[y * cw + x] = us[i];
        v[y * cw + x] = vs[i];
      }
    }
    // The YV formats store V ahead of U, while I420 and IYUV store U first. Swapping them would
    // exchange red and blue tints.
    const auto& first = vFirst ? v : u;
    const auto& second = vFirst ? u : v;
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
  };
  if (subtype == WMMEDIASUBTYPE_I420 || subtype == WMMEDIASUBTYPE_IYUV) {
    planar(2, 2, false);
  } else if (subtype == WMMEDIASUBTYPE_YV12) {
    planar(2, 2, true);
  } else if (subtype == WMMEDIASUBTYPE_YVU9) {
    // One chroma pair covers 4 by 4 pixels, so a 176 by 144 picture has chroma planes of 44 by 36.
    planar(4, 4, true);
  } else if (subtype == WMMEDIASUBTYPE_YV16) {
    planar(2, 1, true);
  } else if (subtype == WMMEDIASUBTYPE_YV24) {
    planar(1, 1, true);
  } else if (subtype == WMMEDIASUBTYPE_Y41B) {
    planar(4, 1, true);
  } else if (subtype == WMMEDIASUBTYPE_Y800) {
    // Grey rows padded to 4 bytes.
    const size_t stride = (w + 3) & ~size_t{3};
    out.assign(stride * h, 0);
    for (size_t y = 0; y < h; ++y)
      std::copy_n(ys.data() + y * w, w, out.data() + y * stride);
  } else {
    // Packed 4:2:2, two pixels in four bytes; the order of Y, U and V by subtype.
    const size_t stride = ((w + 1) / 2) * 4;
    // Each pair of pixels takes 4 bytes, and an odd width is rounded up: 5 pixels need 3 pairs, or
    // 12 bytes.
    out.assign(stride * h, 0);
    int yPos[2], uPos, vPos;
    if (subtype == WMMEDIASUBTYPE_YUY2) {
      yPos[0] = 0, uPos = 1, yPos[1] = 2, vPos = 3;
    } else if (subtype == WMMEDIASUBTYPE_UYVY) {
      uPos = 0, yPos[0] = 1, vPos = 2, yPos[1] = 3;
    } else {
      // Any subtype not named before ends up here and is written as Y, V, Y, U.
      yPos[0] = 0, vPos = 1, yPos[1] = 2, uPos = 3;
    }
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; x += 2) {
        // x is always even, so x * 2 is the byte offset of the pair: pixels 2 and 3 start at byte
        // 4.
        BYTE* p = out.data() + y * stride + x * 2;
        const size_t i = y * w + x;
        p[yPos[0]] = ys[i];
        // With an odd width the last pair has only one pixel, and its luma is repeated to avoid
        // reading the next row.
        p[yPos[1]] = x + 1 < w ? ys[i + 1] : ys[i];
        // Both pixels share the chroma of the left one.
        p[uPos] = us[i];
        p[vPos] = vs[i];
      }
    }
  }
  return out;
}

// Makes a 440 Hz sine at half of full scale, the same in each channel. first is a position in the
// whole tone, so a call that starts where the last one ended continues the wave without a jump.
// count is in samples per channel.
std::vector<BYTE> AudioSamples(WORD tag, int bits, int rate, int channels, int first, int count) {
  std::vector<BYTE> out;
  out.reserve(static_cast<size_t>(count) * channels * bits / 8);
  for (int n = first; n < first + count; ++n) {
    const double s = 0.5 * std::sin(2 * M_PI * 440.0 * n / rate);
    for (int c = 0; c < channels; ++c) {
      if (tag == WAVE_FORMAT_IEEE_FLOAT) {
        Append(out, static_cast<float>(s));
      } else if (bits == 8) {
        // 8-bit PCM is unsigned with silence at 128, so the tone runs from 64 to 191. The wider
        // integer formats are signed around 0.
        out.push_back(static_cast<BYTE>(128 + s * 127));
      } else if (bits == 16) {
        Append(out, static_cast<int16_t>(s * 32767));
      } else if (bits == 24) {
        // No integer type has 24 bits, so the value is written byte by byte, lowest first.
        const auto v = static_cast<int32_t>(s * 8388607);
        out.push_back(static_cast<BYTE>(v));
        out.push_back(static_cast<BYTE>(v >> 8));
        out.push_back(static_cast<BYTE>(v >> 16));
      } else {
        Append(out, static_cast<int32_t>(s * 2147483647.0));
      }
    }
  }
  return out;
}

// The buffer comes from the writer itself, so a session must have been set up first. SetLength
// records how many bytes are valid, which may be fewer than the buffer can hold.
ComPtr<INSSBuffer> Sample(IWMWriter* writer, const std::vector<BYTE>& bytes) {
  ComPtr<INSSBuffer> sample;
  EXPECT_EQ(
      writer->AllocateSample(static_cast<DWORD>(bytes.size()), sample.ReleaseAndGetAddressOf()),
      S_OK);
  BYTE* data = nullptr;
  DWORD length = 0;
  sample->GetBufferAndLength(&data, &length);
  std::memcpy(data, bytes.data(), bytes.size());
  sample->SetLength(static_cast<DWORD>(bytes.size()));
  return sample;
}

// Goes through the writer's settings in the order they depend on each other: the profile creates
// the inputs, the inputs then get their types, and the output name comes last. BeginWriting is
// left to the caller. The first failure ends the setup and is returned.
HRESULT WriterSession::Setup(IWMProfile* profile, const std::vector<std::vector<BYTE>>& inputTypes,
                             const std::string& path) {
  HRESULT hr = WMCreateWriter(nullptr, writer_.ReleaseAndGetAddressOf());
  if (FAILED(hr))
    return hr;
  // Preprocessing is a second interface of the same writer. It is kept here for preprocess() and
  // Preprocess().
  writer_.As(&preprocess_);
  hr = writer_->SetProfile(profile);
  if (FAILED(hr))
    return hr;
  DWORD count = 0;
  writer_->GetInputCount(&count);
  // Types pair with inputs by position. Surplus types are ignored, and an input without one keeps
  // the writer's default.
  for (DWORD i = 0; i < count && i < inputTypes.size(); ++i) {
    ComPtr<IWMInputMediaProps> props;
    hr = writer_->GetInputProps(i, props.ReleaseAndGetAddressOf());
    if (FAILED(hr))
      return hr;
    // The copy has new storage while its pbFormat still holds the address from the source vector,
    // so the pointer is set again below.
    std::vector<BYTE> block = inputTypes[i];
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    type->pbFormat = block.data() + sizeof(WM_MEDIA_TYPE);
    // The type is first set on the properties object, and SetInputProps then applies that object
    // to the input.
    hr = props->SetMediaType(type);
    if (SUCCEEDED(hr))
      hr = writer_->SetInputProps(i, props.Get());
    if (FAILED(hr))
      return hr;
  }
  // The writer takes UTF-16 file names, while paths in the tests are UTF-8.
  std::u16string wide;
  Utf8ToWide(path, &wide);
  return writer_->SetOutputFilename(wide.c_str());
}

// The session keeps ownership, so the pointer may be used only while the session lives, and it is
// null before Setup.
IWMWriterPreprocess* WriterSession::preprocess() const {
  return preprocess_.Get();
}

// Each call allocates a new sample, so the caller may reuse its vector at once. The time is in
// units of 100 nanoseconds.
HRESULT WriterSession::Write(DWORD input, QWORD time, const std::vector<BYTE>& bytes) {
  ComPtr<INSSBuffer> sample = Sample(writer_.Get(), bytes);
  return writer_->WriteSample(input, time, 0, sample.Get());
}

// Valid only between BeginPreprocessingPass and EndPreprocessingPass. The sample goes to the first
// pass and isn't written to the file.
HRESULT WriterSession::Preprocess(DWORD input, QWORD time, const std::vector<BYTE>& bytes) {
  ComPtr<INSSBuffer> sample = Sample(writer_.Get(), bytes);
  return preprocess_->PreprocessSample(input, time, 0, sample.Get());
}

// Must be called from within a running test, since googletest has no current test otherwise and
// info would be null.
std::string TempPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // One folder per process, so that test programs running side by side never share a file;
  // removed when the program ends.
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vantrel-wmf-tests-" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      // The overload with an error code reports failure without throwing, as an exception leaving
      // a destructor would end the program.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  // Being a local static, the folder is created at the first call and shared by all later ones.
  static const Folder folder;
  std::string base = std::string(info->test_suite_name()) + "-" + info->name() + "-" + name;
  // Names of parameterised tests contain slashes, which would be read as folders:
  // "Modes/BitRateTargets" becomes "Modes_BitRateTargets".
  for (char& c : base) {
    if (c == '/')
      c = '_';
  }
  std::filesystem::path path = folder.path / base;
  // Clears a file left by an earlier call with the same name, so a test can't read old output. A
  // file that doesn't exist is no error.
  std::filesystem::remove(path);
  return path.string();
}

// Runs the command through the shell and returns its standard output; error output isn't captured.
// The status is the exit code, or -1 if the pipe couldn't be opened or the command didn't exit
// normally. Callers that don't need it pass null.
std::string CommandOutput(const std::string& command, int* status) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr)
      *status = -1;
    return {};
  }
  std::string out;
  char buffer[256];
  // Each round reads at most 255 characters, so a longer line arrives in pieces that are joined
  // here.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    out += buffer;
  // Closing waits for the command to end, so it comes after all output has been read.
  const int result = pclose(pipe);
  if (status != nullptr)
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  // Removes all line ends at the tail, so a one-line answer can be compared directly.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

}  // namespace wmf_test
