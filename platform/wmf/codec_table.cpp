/*
 * Holds the static codec and format rows and turns them into the media types and texts that
 * describe them. The Available functions filter the rows once by encoder presence, and the Find
 * functions search only that filtered list. Callers therefore get pointers to rows that live as
 * long as the program and must not be freed. The remaining functions build a format block or a
 * description from a row, with the audio ones branching on the format tag or the quality level.
 */
#include "platform/wmf/codec_table.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace wmf {
namespace {

// Row order is preserved by Present. The two trailing flags are evenWidth, then loopFilter.
const VideoCodec kVideoCodecs[] = {
    {u"Windows Media Video 9", kOwnVc1Encoder, MakeFourCC('W', 'M', 'V', '3'), WMMEDIASUBTYPE_WMV3,
     false, true},
    {u"Windows Media Video 9 Advanced Profile", kOwnVc1Encoder, MakeFourCC('W', 'V', 'C', '1'),
     WMMEDIASUBTYPE_WVC1, true, true},
    {u"Windows Media Video 8", "wmv2", MakeFourCC('W', 'M', 'V', '2'), WMMEDIASUBTYPE_WMV2, true,
     true},
    {u"Windows Media Video 7", "wmv1", MakeFourCC('W', 'M', 'V', '1'), WMMEDIASUBTYPE_WMV1, true,
     false},
    {u"Microsoft MPEG-4 Video v3", "msmpeg4", MakeFourCC('M', 'P', '4', '3'), WMMEDIASUBTYPE_MP43,
     false, false},
    {u"Microsoft MPEG-4 Video v2", "msmpeg4v2", MakeFourCC('M', 'P', '4', '2'), WMMEDIASUBTYPE_MP42,
     false, false},
};

// The usual combinations, highest bit rate first within each rate; the WMA encoders take nothing
// below 24 kb/s.
const AudioFormat kWmaFormats[] = {
    {48000, 2, 320000, -1}, {48000, 2, 256000, -1}, {48000, 2, 192000, -1}, {48000, 2, 160000, -1},
    {48000, 2, 128000, -1}, {44100, 2, 320000, -1}, {44100, 2, 256000, -1}, {44100, 2, 192000, -1},
    {44100, 2, 160000, -1}, {44100, 2, 128000, -1}, {44100, 2, 96000, -1},  {44100, 2, 80000, -1},
    {44100, 2, 64000, -1},  {44100, 2, 48000, -1},  {44100, 1, 64000, -1},  {44100, 1, 48000, -1},
    {44100, 1, 32000, -1},  {32000, 2, 64000, -1},  {32000, 2, 48000, -1},  {32000, 1, 32000, -1},
    {22050, 2, 48000, -1},  {22050, 2, 32000, -1},  {22050, 1, 32000, -1},  {22050, 1, 24000, -1},
    {16000, 2, 32000, -1},  {16000, 1, 24000, -1},  {11025, 1, 24000, -1},  {8000, 1, 24000, -1},
};

// MPEG-1 rates take 32-320 kb/s, MPEG-2 rates (16-24 kHz) 8-160.
const AudioFormat kMp3CbrFormats[] = {
    {48000, 2, 320000, -1}, {48000, 2, 256000, -1}, {48000, 2, 192000, -1}, {48000, 2, 128000, -1},
    {44100, 2, 320000, -1}, {44100, 2, 256000, -1}, {44100, 2, 192000, -1}, {44100, 2, 160000, -1},
    {44100, 2, 128000, -1}, {44100, 2, 112000, -1}, {44100, 2, 96000, -1},  {44100, 1, 96000, -1},
    {44100, 1, 64000, -1},  {32000, 2, 128000, -1}, {32000, 2, 96000, -1},  {22050, 2, 64000, -1},
    {22050, 2, 56000, -1},  {22050, 1, 32000, -1},  {16000, 1, 32000, -1},  {16000, 1, 24000, -1},
};

// Averages measured on a 44.1 kHz stereo mix: V0 266, V2 192, V4 155, V6 120, V9 83 kb/s.
const AudioFormat kMp3VbrFormats[] = {
    {44100, 2, 266000, 0}, {44100, 2, 192000, 2}, {44100, 2, 155000, 4}, {44100, 2, 120000, 6},
    {44100, 2, 83000, 9},  {48000, 2, 192000, 2}, {44100, 1, 96000, 2},
};

// The format lists are spans over the arrays above, not copies, so those arrays need static
// lifetime; both WMA rows share one. An empty VBR list makes PlanAudio fall back to a constant bit
// rate. The tags are also compared as literals in WmaFrameSize and AudioFormatType, where a tag
// other than 0x0055 is laid out as WMA, so a new kind of codec needs changes there too.
const AudioCodec kAudioCodecs[] = {
    {u"Windows Media Audio V2", "wmav2", 0x0161, WMMEDIASUBTYPE_WMAudioV2, kWmaFormats, {}},
    {u"Windows Media Audio V1", "wmav1", 0x0160, WMMEDIASUBTYPE_MSAUDIO1, kWmaFormats, {}},
    {u"MPEG Layer-3 (LAME)", "libmp3lame", 0x0055, WMMEDIASUBTYPE_MP3, kMp3CbrFormats,
     kMp3VbrFormats},
};

// The runtime's own encoder is unknown to FFmpeg, so its name is accepted without a lookup.
bool HasEncoder(const char* name) {
  return std::string_view(name) == kOwnVc1Encoder || avcodec_find_encoder_by_name(name) != nullptr;
}

// Works for any row type with an encoder member. It stores the addresses of the table's elements,
// which is why it takes the array by reference.
template <class Row, size_t N>
std::vector<const Row*> Present(const Row (&rows)[N]) {
  std::vector<const Row*> present;
  for (const Row& row : rows) {
    if (HasEncoder(row.encoder))
      present.push_back(&row);
  }
  return present;
}

// Widens each char by itself, which is right only for ASCII; the descriptions below consist of
// digits and fixed English words.
std::u16string Ascii(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

}  // namespace

const std::vector<const VideoCodec*>& AvailableVideoCodecs() {
  // Built on the first call and kept, so encoder lookups happen once; initialisation of a local
  // static is thread-safe.
  static const std::vector<const VideoCodec*> codecs = Present(kVideoCodecs);
  return codecs;
}

const std::vector<const AudioCodec*>& AvailableAudioCodecs() {
  static const std::vector<const AudioCodec*> codecs = Present(kAudioCodecs);
  return codecs;
}

const VideoCodec* FindVideoCodec(const GUID& subtype) {
  // A subtype that is in the table but whose encoder is absent also gives null, as only available
  // rows are searched.
  for (const VideoCodec* codec : AvailableVideoCodecs()) {
    if (codec->subtype == subtype)
      return codec;
  }
  return nullptr;
}

const AudioCodec* FindAudioCodec(const GUID& subtype) {
  for (const AudioCodec* codec : AvailableAudioCodecs()) {
    if (codec->subtype == subtype)
      return codec;
  }
  return nullptr;
}

MediaTypeBlock VideoTemplate(const VideoCodec& codec) {
  WMVIDEOINFOHEADER info{};
  info.rcSource = {0, 0, 320, 240};
  info.rcTarget = info.rcSource;
  info.dwBitRate = kVideoTemplateBitrate;
  // In 100 ns units: 10000000 / 333667 is about 29.97 frames per second.
  info.AvgTimePerFrame = 333667;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 320;
  info.bmiHeader.biHeight = 240;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = codec.fourcc;
  WM_MEDIA_TYPE type{};
  type.majortype = WMMEDIATYPE_Video;
  type.subtype = codec.subtype;
  type.bFixedSizeSamples = FALSE;
  type.bTemporalCompression = TRUE;
  type.formattype = WMFORMAT_VideoInfo;
  type.cbFormat = sizeof info;
  // Points at a local that dies on return, so MediaTypeBlock must not rely on this pointer after
  // its construction.
  type.pbFormat = reinterpret_cast<BYTE*>(&info);
  return MediaTypeBlock(type);
}

// Thresholds are tested from the lowest rate up. At 32000 Hz the two WMA versions differ: tag
// 0x0160 gets 1024 samples and 0x0161 gets 2048. At 44100 Hz both get 2048.
int WmaFrameSize(const AudioCodec& codec, DWORD sampleRate) {
  if (sampleRate <= 16000)
    return 512;
  if (sampleRate <= 22050 || (codec.formatTag == 0x0160 && sampleRate <= 32000))
    return 1024;
  return 2048;
}

// Lays out a WAVEFORMATEX followed by a codec-specific tail in one zeroed buffer. The 12 spare
// bytes fit the longest tail, MP3's; WMA uses 10 or 4 of them, and cbFormat cuts the block to what
// is used.
MediaTypeBlock AudioFormatType(const AudioCodec& codec, const AudioFormat& format) {
  // The tails the ASF stream properties carry for each codec.
  BYTE block[sizeof(WAVEFORMATEX) + 12] = {};
  WAVEFORMATEX wave{};
  wave.wFormatTag = codec.formatTag;
  wave.nChannels = format.channels;
  wave.nSamplesPerSec = format.sampleRate;
  wave.wBitsPerSample = 16;
  BYTE* tail = block + sizeof(WAVEFORMATEX);
  if (codec.formatTag == 0x0055) {
    const bool vbr = format.lameQuality >= 0;
    // An MP3 frame holds 1152 samples at the MPEG-1 rates, 32 kHz and up, and 576 at the lower
    // ones.
    const WORD frameSamples = format.sampleRate >= 32000 ? 1152 : 576;
    // Zero marks the format as VBR; PlanAudio recognises it by this when the stream has no VBR
    // property.
    wave.nAvgBytesPerSec = vbr ? 0 : format.bitrate / 8;
    wave.nBlockAlign = 1;
    wave.wBitsPerSample = 0;
    wave.cbSize = 12;
    const WORD id = 1;
    const DWORD flags = 2;
    // Bytes in one frame at the average rate, rounded down: 128000 b/s at 44100 Hz gives 16000 *
    // 1152 / 44100 = 417.
    const WORD blockSize = static_cast<WORD>(format.bitrate / 8 * frameSamples / format.sampleRate);
    const WORD framesPerBlock = 1;
    const WORD codecDelay = 1393;
    // Fields are copied to byte offsets 0, 2, 6, 8 and 10 because the tail is packed: the 4-byte
    // flags start at offset 2, where a normal struct would insert padding. Together they fill the
    // 12 bytes announced in cbSize.
    std::memcpy(tail, &id, 2);
    std::memcpy(tail + 2, &flags, 4);
    std::memcpy(tail + 6, &blockSize, 2);
    std::memcpy(tail + 8, &framesPerBlock, 2);
    std::memcpy(tail + 10, &codecDelay, 2);
  } else {
    const int frameSize = WmaFrameSize(codec, format.sampleRate);
    wave.nAvgBytesPerSec = format.bitrate / 8;
    // Also the bytes of one frame, rounded down: WMA V2 at 128000 b/s and 44100 Hz gives 128000 *
    // 2048 / 352800 = 743. It becomes lSampleSize below.
    wave.nBlockAlign = static_cast<WORD>(static_cast<uint64_t>(format.bitrate) * frameSize /
                                         (static_cast<uint64_t>(format.sampleRate) * 8));
    wave.cbSize = codec.formatTag == 0x0161 ? 10 : 4;
    // The only nonzero byte of a WMA tail; its position depends on the version, as does the tail
    // length.
    tail[codec.formatTag == 0x0161 ? 4 : 2] = 1;
  }
  // Copied only now, since both branches above still change the header. The tail, already written
  // behind it, is not touched.
  std::memcpy(block, &wave, sizeof wave);
  WM_MEDIA_TYPE type{};
  type.majortype = WMMEDIATYPE_Audio;
  type.subtype = codec.subtype;
  type.bFixedSizeSamples = TRUE;
  type.bTemporalCompression = FALSE;
  type.lSampleSize = wave.nBlockAlign;
  type.formattype = WMFORMAT_WaveFormatEx;
  type.cbFormat = sizeof(WAVEFORMATEX) + wave.cbSize;
  type.pbFormat = block;
  return MediaTypeBlock(type);
}

std::u16string AudioFormatDescription(const AudioFormat& format) {
  // Whole kilohertz, rounded down, so 44100 reads "44 kHz" and 22050 reads "22 kHz".
  std::string rate = std::to_string(format.sampleRate / 1000) + " kHz";
  std::string channels = format.channels == 1 ? "mono" : "stereo";
  std::string kbps = std::to_string(format.bitrate / 1000) + " kbps";
  // The test is for a negative value because 0 is a real level, V0. The row {44100, 2, 155000, 4}
  // reads "Quality V4 (about 155 kbps), 44 kHz, stereo 1-pass VBR".
  if (format.lameQuality < 0)
    return Ascii(kbps + ", " + rate + ", " + channels + " CBR");
  return Ascii("Quality V" + std::to_string(format.lameQuality) + " (about " + kbps + "), " + rate +
               ", " + channels + " 1-pass VBR");
}

}  // namespace wmf
