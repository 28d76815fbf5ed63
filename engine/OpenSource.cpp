// The source reader: the first audio and the first video stream of the input file become
// SourceStream records that describe their samples exactly as AVIFile delivers them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/Converter.h"
#include "platform/win32/muldiv.h"

namespace {

constexpr DWORD kWaveFormatMinimum = sizeof(WAVEFORMATEX);  // 18
constexpr DWORD kWaveFormatHeader = 16;                     // a WAVEFORMAT without cbSize
// Two RECTs of 16 bytes, two DWORDs and an 8-byte frame time come before bmiHeader. The stream's
// own format block is placed at this offset.
constexpr DWORD kVideoInfoPrefix = offsetof(WMVIDEOINFOHEADER, bmiHeader);  // 48

struct SubtypeRow {
  DWORD compression;
  WORD bitCount;  // only for BI_RGB
  GUID subtype;
};

// VideoSubtype takes the first row that fits. BI_RGB rows are told apart by bit count; the other
// rows are found by compression alone, so their 0 is not compared with anything.
constexpr SubtypeRow kSubtypes[] = {
    {BI_RGB, 32, WMMEDIASUBTYPE_RGB32},
    {BI_RGB, 24, WMMEDIASUBTYPE_RGB24},
    {BI_RGB, 16, WMMEDIASUBTYPE_RGB555},
    {BI_RGB, 8, WMMEDIASUBTYPE_RGB8},
    {BI_RGB, 4, WMMEDIASUBTYPE_RGB4},
    {BI_RGB, 1, WMMEDIASUBTYPE_RGB1},
    {MakeFourCC('I', '4', '2', '0'), 0, WMMEDIASUBTYPE_I420},
    {MakeFourCC('I', 'Y', 'U', 'V'), 0, WMMEDIASUBTYPE_IYUV},
    {MakeFourCC('Y', 'V', '1', '2'), 0, WMMEDIASUBTYPE_YV12},
    {MakeFourCC('Y', 'U', 'Y', '2'), 0, WMMEDIASUBTYPE_YUY2},
    {MakeFourCC('U', 'Y', 'V', 'Y'), 0, WMMEDIASUBTYPE_UYVY},
    {MakeFourCC('Y', 'V', 'Y', 'U'), 0, WMMEDIASUBTYPE_YVYU},
    {MakeFourCC('Y', 'V', 'U', '9'), 0, WMMEDIASUBTYPE_YVU9},
    {MakeFourCC('Y', 'V', '1', '6'), 0, WMMEDIASUBTYPE_YV16},
    {MakeFourCC('Y', 'V', '2', '4'), 0, WMMEDIASUBTYPE_YV24},
    {MakeFourCC('Y', '4', '1', 'B'), 0, WMMEDIASUBTYPE_Y41B},
    {MakeFourCC('Y', '8', '0', '0'), 0, WMMEDIASUBTYPE_Y800},
};

// The start and end of a stream; false when it holds no samples.
bool StreamRange(PAVISTREAM stream, SourceStream* record) {
  // The end is exclusive: a start of 10 and a length of 100 give an end of 110, and nextSample
  // begins at 10. OpenSource skips a stream whose range is empty.
  record->startSample = static_cast<DWORD>(AVIStreamStart(stream));
  record->nextSample = record->startSample;
  record->endSample = record->nextSample + static_cast<DWORD>(AVIStreamLength(stream));
  return record->endSample > record->nextSample;
}

// The null buffer makes this a pure size query. A negative size is turned into an error here, so
// callers can cast the result to an unsigned type.
HRESULT ReadFormatSize(PAVISTREAM stream, LONG* size) {
  *size = 0;
  HRESULT hr = AVIStreamReadFormat(stream, 0, nullptr, size);
  if (SUCCEEDED(hr) && *size < 0)
    hr = AVIERR_BADFORMAT;
  return hr;
}

// Fills the record's media type from the stream's wave format (block of `size` bytes, at least 18).
void FillAudioType(SourceStream* record, BYTE* block) {
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(block);
  record->majorType = WMMEDIATYPE_Audio;
  WM_MEDIA_TYPE& mt = record->mediaType;
  mt.majortype = WMMEDIATYPE_Audio;
  mt.subtype = WMMEDIASUBTYPE_PCM;
  mt.bFixedSizeSamples = TRUE;
  mt.bTemporalCompression = FALSE;
  mt.lSampleSize = record->streamInfo.dwSampleSize;
  mt.formattype = WMFORMAT_WaveFormatEx;
  mt.pUnk = nullptr;
  // The size is counted from cbSize, not from the size of the block: 18 for plain PCM, 18 + 22 =
  // 40 for a WAVEFORMATEXTENSIBLE. OpenAudioSource has checked that the block holds that much.
  mt.cbFormat = kWaveFormatMinimum + wave->cbSize;
  // From here the record owns the block and frees it through pbFormat. waveFormat is a second
  // pointer to the same memory and must not be freed.
  mt.pbFormat = block;
  record->waveFormat = wave;
}

// Integer or float PCM, which the writer takes as it is read. Anything else (MP3, AC-3, ADPCM...)
// is compressed and cannot be fed to it.
bool AudioIsPcm(const WAVEFORMATEX& wave) {
  return wave.wFormatTag == WAVE_FORMAT_PCM || wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
         wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
}

// The passes read nAvgBytesPerSec × 4 ÷ (bits × channels) sample frames at a time and divide by
// the byte rate: both must come out above 0.
bool AudioRatesUsable(const WAVEFORMATEX& wave) {
  // For 16-bit stereo at 44100 Hz this is 32 bits, and 176400 × 4 ÷ 32 gives 22050 frames a read.
  // With a byte rate of 4 the result would be 16 ÷ 32 = 0, which is refused.
  const DWORD frameBits = static_cast<DWORD>(wave.wBitsPerSample) * wave.nChannels;
  return wave.nAvgBytesPerSec != 0 && frameBits != 0 && wave.nAvgBytesPerSec * 4 / frameBits != 0;
}

// A compression or RGB depth without a row gives GUID_NULL; the caller still keeps the stream,
// with that as its subtype.
GUID VideoSubtype(const BITMAPINFOHEADER& bih) {
  for (const auto& row : kSubtypes) {
    if (bih.biCompression != row.compression)
      continue;
    if (row.compression != BI_RGB || row.bitCount == bih.biBitCount)
      return row.subtype;
  }
  return GUID_NULL;
}

// Writes the fixed prefix and then the stream's whole format, palette or extra bytes included, so
// block must hold kVideoInfoPrefix + size bytes. The rate and the scale are divisors here;
// OpenVideoSource has refused zeros before the call.
void FillVideoInfo(const AVISTREAMINFOA& info, const BYTE* format, LONG size, BYTE* block) {
  BITMAPINFOHEADER bih;
  std::memcpy(&bih, format, sizeof bih);
  WMVIDEOINFOHEADER head{};
  head.rcSource = RECT{0, 0, bih.biWidth, bih.biHeight};
  head.rcTarget = head.rcSource;
  // Bits of the suggested buffer times frames per second: 1152000 bytes at 25 fps give 9216000 ×
  // 25 = 230400000. MulDiv keeps the product in 64 bits before it divides.
  head.dwBitRate =
      static_cast<DWORD>(MulDiv(static_cast<INT>(info.dwSuggestedBufferSize * 8),
                                static_cast<INT>(info.dwRate), static_cast<INT>(info.dwScale)));
  head.dwBitErrorRate = 0;
  // The duration of a frame in units of 100 ns, rounded down: scale 1 and rate 25 give 400000,
  // scale 1001 and rate 30000 give 333666.
  head.AvgTimePerFrame =
      static_cast<REFERENCE_TIME>(static_cast<QWORD>(info.dwScale) * 10000000ull / info.dwRate);
  std::memcpy(block, &head, kVideoInfoPrefix);
  std::memcpy(block + kVideoInfoPrefix, format, static_cast<size_t>(size));
}

void FillVideoType(SourceStream* record, GUID subtype, BYTE* block, LONG size) {
  record->majorType = WMMEDIATYPE_Video;
  WM_MEDIA_TYPE& mt = record->mediaType;
  mt.majortype = WMMEDIATYPE_Video;
  mt.subtype = subtype;
  mt.bFixedSizeSamples = TRUE;
  mt.bTemporalCompression = FALSE;
  mt.lSampleSize = record->streamInfo.dwSampleSize;
  mt.formattype = WMFORMAT_VideoInfo;
  mt.pUnk = nullptr;
  mt.cbFormat = static_cast<ULONG>(size) + kVideoInfoPrefix;
  mt.pbFormat = block;
}

}  // namespace

// Until FillAudioType stores it in the record, the format block belongs to this method, so each
// earlier way out after the allocation has to free it. The stream handle stays with the record,
// whose destructor releases it.
HRESULT CConverter::OpenAudioSource(SourceStream* record) {
  LONG size;
  HRESULT hr = ReadFormatSize(record->aviStream, &size);
  if (FAILED(hr))
    return hr;
  // A WAVEFORMAT (16 bytes, as PCM is often stored) is widened with a zero cbSize.
  if (static_cast<DWORD>(size) < kWaveFormatHeader)
    return AVIERR_BADFORMAT;
  const LONG blockSize = std::max<LONG>(size, kWaveFormatMinimum);
  BYTE* block = AllocFormatBlock(static_cast<size_t>(blockSize));
  if (block == nullptr)
    return E_OUTOFMEMORY;
  hr = AVIStreamReadFormat(record->aviStream, 0, block, &size);
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(block);
  if (SUCCEEDED(hr)) {
    // For PCM the field carries no meaning, and a stored value other than 0 would inflate the size
    // computed from it below.
    if (wave->wFormatTag == WAVE_FORMAT_PCM)
      wave->cbSize = 0;
    // A cbSize that claims more than was read is refused, since cbFormat would otherwise reach
    // past the end of the block.
    if (kWaveFormatMinimum + wave->cbSize > static_cast<DWORD>(blockSize))
      hr = AVIERR_BADFORMAT;
  }
  if (SUCCEEDED(hr))
    hr = AVIStreamInfoA(record->aviStream, &record->streamInfo, sizeof(AVISTREAMINFOA));
  // A compressed stream is no failure: the record is emptied and S_OK lets OpenSource go on to the
  // video. The message reads the tag through wave, so it has to come before the block is freed.
  if (SUCCEEDED(hr) && !AudioIsPcm(*wave)) {
    std::fprintf(stderr,
                 "vantrel: the audio stream is compressed (format 0x%04x) and cannot be read; "
                 "it is left out\n",
                 wave->wFormatTag);
    FreeFormatBlock(block);
    record->Release();
    return S_OK;
  }
  if (SUCCEEDED(hr) && !AudioRatesUsable(*wave)) {
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "The audio stream's format (%u bytes per second, %u channels of %u bits) gives "
                  "no whole sample frame to read.",
                  wave->nAvgBytesPerSec, wave->nChannels, wave->wBitsPerSample);
    failureReason = reason;
    hr = AVIERR_UNSUPPORTED;
  }
  if (FAILED(hr)) {
    FreeFormatBlock(block);
    return hr;
  }
  FillAudioType(record, block);
  sources.Append(std::move(*record));
  return S_OK;
}

// Works with two blocks: format holds what the stream reports and is freed on each way out, while
// block holds the WMVIDEOINFOHEADER layout and passes to the record in FillVideoType.
HRESULT CConverter::OpenVideoSource(SourceStream* record) {
  LONG size;
  HRESULT hr = ReadFormatSize(record->aviStream, &size);
  if (FAILED(hr))
    return hr;
  if (static_cast<DWORD>(size) < sizeof(BITMAPINFOHEADER))
    return AVIERR_BADFORMAT;
  BYTE* format = AllocFormatBlock(static_cast<size_t>(size));
  if (format == nullptr)
    return E_OUTOFMEMORY;
  hr = AVIStreamReadFormat(record->aviStream, 0, format, &size);
  if (SUCCEEDED(hr))
    hr = AVIStreamInfoA(record->aviStream, &record->streamInfo, sizeof(AVISTREAMINFOA));
  // Frame times divide by the rate and a frame lasts dwScale ÷ dwRate seconds: neither may be 0.
  if (SUCCEEDED(hr) && (record->streamInfo.dwRate == 0 || record->streamInfo.dwScale == 0)) {
    failureReason = "The video stream has no frame rate (a rate or a scale of 0).";
    hr = AVIERR_UNSUPPORTED;
  }
  if (FAILED(hr)) {
    FreeFormatBlock(format);
    return hr;
  }
  // For an 8-bit picture with a full palette the format has 40 + 1024 = 1064 bytes, so this block
  // has 1112.
  BYTE* block = AllocFormatBlock(static_cast<size_t>(size) + kVideoInfoPrefix);
  if (block == nullptr) {
    FreeFormatBlock(format);
    return E_OUTOFMEMORY;
  }
  FillVideoInfo(record->streamInfo, format, size, block);
  FillVideoType(record, VideoSubtype(*reinterpret_cast<BITMAPINFOHEADER*>(format)), block, size);
  FreeFormatBlock(format);
  sources.Append(std::move(*record));
  return S_OK;
}

// Audio is opened first, so it precedes video in sources. A missing or empty stream is skipped
// without an error, and an input with neither still returns S_OK with sources empty.
HRESULT CConverter::OpenSource(const char* path) {
  if (path == nullptr)
    return E_INVALIDARG;
  HRESULT hr = AVIFileOpenA(&aviFile, path, OF_SHARE_DENY_NONE, nullptr);
  if (FAILED(hr)) {
    aviFile = nullptr;
    failureReason = AVIFileGetOpenError();
    return hr;
  }

  // A record that is not moved into sources releases its stream handle when it goes out of scope,
  // which covers the early returns below.
  SourceStream audio;
  if (SUCCEEDED(AVIFileGetStream(aviFile, &audio.aviStream, streamtypeAUDIO, 0)) &&
      StreamRange(audio.aviStream, &audio)) {
    hr = OpenAudioSource(&audio);
    if (FAILED(hr))
      return hr;
  }

  SourceStream video;
  if (FAILED(AVIFileGetStream(aviFile, &video.aviStream, streamtypeVIDEO, 0)))
    return S_OK;
  video.waveFormat = nullptr;
  if (!StreamRange(video.aviStream, &video))
    return S_OK;
  return OpenVideoSource(&video);
}
