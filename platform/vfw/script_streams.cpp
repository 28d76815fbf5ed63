/*
 * Presents a script's video and audio as AVIFile streams. Each constructor builds the stream
 * header and format record once from the module's description, and reads then go to the shared
 * script, which lets one through at a time. A video read gives one frame whatever count was
 * requested; an audio read is sized by PlanSampleRead before the script is asked.
 */
#include "platform/vfw/script_streams.h"

#include <algorithm>
#include <cstdio>

#include "platform/win32/media_formats.h"

namespace vfw {
namespace {

// Fields not set here or by the constructors stay zero; snprintf cuts a long name to fit szName
// and still terminates it.
AVISTREAMINFOA NewInfo(DWORD type, const char* name) {
  AVISTREAMINFOA info{};
  info.fccType = type;
  std::snprintf(info.szName, sizeof(info.szName), "%s", name);
  return info;
}

// Copies the record's bytes as they lie in memory, so T must be a plain structure.
template <typename T>
std::vector<BYTE> BytesOf(const T& record) {
  const auto* p = reinterpret_cast<const BYTE*>(&record);
  return std::vector<BYTE>(p, p + sizeof(record));
}

}  // namespace

ScriptVideoStream::ScriptVideoStream(std::shared_ptr<FrameServerScript> script,
                                     const vfs_video_info& video)
    : script_(std::move(script)), frameSize_(video.frame_size) {
  info_ = NewInfo(streamtypeVIDEO, "Avisynth video #1");
  // A zero fourcc means uncompressed RGB: the handler then reads 'DIB ', while biCompression below
  // keeps the 0, which is BI_RGB.
  info_.fccHandler = video.fourcc == 0 ? MakeFourCC('D', 'I', 'B', ' ') : video.fourcc;
  // Frames per second are dwRate / dwScale, so 30000 over 1001 is about 29.97.
  info_.dwScale = video.fps_denominator;
  info_.dwRate = video.fps_numerator;
  info_.dwLength = video.frame_count;
  info_.dwSuggestedBufferSize = video.frame_size;
  info_.dwSampleSize = video.frame_size;
  info_.dwQuality = 0xFFFFFFFFu;
  info_.rcFrame = {0, 0, static_cast<LONG>(video.width), static_cast<LONG>(video.height)};
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = static_cast<LONG>(video.width);
  header.biHeight = static_cast<LONG>(video.height);
  header.biPlanes = 1;
  header.biBitCount = video.bit_count;
  header.biCompression = video.fourcc;
  header.biSizeImage = video.frame_size;
  format_ = BytesOf(header);
}

HRESULT ScriptVideoStream::Read(const ReadRequest& request, ReadResult* result) {
  result->bytes = static_cast<LONG>(frameSize_);
  // Without a buffer this is a size query, answered without asking the script for a frame.
  if (request.buffer == nullptr) {
    result->samples = 1;
    return S_OK;
  }
  if (frameSize_ > static_cast<DWORD>(request.bufferSize))
    return AVIERR_BUFFERTOOSMALL;
  const int64_t n = script_->ReadFrame(static_cast<uint32_t>(request.start), request.buffer,
                                       static_cast<uint64_t>(request.bufferSize));
  if (n < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(request.bufferSize))
    return AVIERR_FILEREAD;
  // The count the script returned replaces the nominal frame size set at the top.
  result->bytes = static_cast<LONG>(n);
  result->samples = 1;
  return S_OK;
}

ScriptAudioStream::ScriptAudioStream(std::shared_ptr<FrameServerScript> script,
                                     const vfs_audio_info& audio, DWORD convenientSamples)
    : script_(std::move(script)),
      blockAlign_(audio.block_align),
      convenientSamples_(convenientSamples) {
  info_ = NewInfo(streamtypeAUDIO, "Avisynth audio #1");
  // Counted in bytes, so that dwRate / dwScale is the sample rate: 16-bit stereo at 48000 Hz gives
  // 192000 / 4 = 48000.
  info_.dwScale = audio.block_align;
  info_.dwRate = audio.sample_rate * audio.block_align;
  info_.dwLength = static_cast<DWORD>(audio.sample_count);
  info_.dwSampleSize = audio.block_align;
  info_.dwSuggestedBufferSize = convenientSamples * audio.block_align;
  WAVEFORMATEX wave{};
  wave.wFormatTag = audio.format_tag;
  wave.nChannels = audio.channels;
  wave.nSamplesPerSec = audio.sample_rate;
  wave.nAvgBytesPerSec = audio.sample_rate * audio.block_align;
  wave.nBlockAlign = audio.block_align;
  wave.wBitsPerSample = audio.bits_per_sample;
  format_ = BytesOf(wave);
}

HRESULT ScriptAudioStream::Read(const ReadRequest& request, ReadResult* result) {
  // Relies on start being no greater than dwLength, as the unsigned difference would otherwise
  // wrap.
  const uint64_t remaining = info_.dwLength - static_cast<uint64_t>(request.start);
  uint64_t count = 0;
  const HRESULT planned =
      PlanSampleRead(request, remaining, convenientSamples_, blockAlign_, result, &count);
  // A status other than S_OK ends the read before the script is asked; a success code among them
  // is reported as S_OK, with the result as PlanSampleRead left it.
  if (planned != S_OK)
    return SUCCEEDED(planned) ? S_OK : planned;
  const int64_t n = script_->ReadAudio(static_cast<uint64_t>(request.start), count, request.buffer,
                                       static_cast<uint64_t>(request.bufferSize));
  if (n < 0 || static_cast<uint64_t>(n) > count)
    return AVIERR_FILEREAD;
  // n counts sample frames, not bytes: 1602 of them at a block of 4 are 6408 bytes.
  result->bytes = static_cast<LONG>(n * blockAlign_);
  result->samples = static_cast<LONG>(n);
  return S_OK;
}

}  // namespace vfw
