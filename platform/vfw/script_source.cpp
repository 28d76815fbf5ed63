/*
 * Turns an opened script into a FileSource. It asks the script for its video and audio
 * descriptions, refuses values the AVIFile records cannot hold, and adds a stream for each kind
 * present, video first. The streams share ownership of the script, so it stays open while one of
 * them lives.
 */
#include "platform/vfw/script_source.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/vfw/script_streams.h"

namespace vfw {
namespace {

constexpr uint64_t kMaxLong = std::numeric_limits<LONG>::max();
// Audio read at a convenient size without video comes in blocks of this many per second.
constexpr DWORD kAudioBlocksPerSecond = 25;

bool VideoUsable(const vfs_video_info& video) {
  return video.frame_size > 0 && video.frame_size <= kMaxLong && video.frame_count <= kMaxLong &&
         video.width <= kMaxLong && video.height <= kMaxLong;
}

// The byte rate is multiplied in 64 bits because it must fit the 32-bit dwRate: 48000 * 4 = 192000
// passes, while a product above 0xFFFFFFFF is refused instead of wrapping.
bool AudioUsable(const vfs_audio_info& audio) {
  return audio.block_align > 0 && audio.sample_count <= kMaxLong &&
         uint64_t{audio.sample_rate} * audio.block_align <= 0xFFFFFFFFu;
}

// One video frame's worth of audio, or a fixed block when there is no video.
DWORD ConvenientSamples(const vfs_audio_info& audio, const vfs_video_info* video) {
  uint64_t samples = audio.sample_rate / kAudioBlocksPerSecond;
  if (video != nullptr && video->fps_numerator != 0) {
    const uint64_t numerator = uint64_t{audio.sample_rate} * video->fps_denominator;
    // Rounds up so that a block covers the whole frame: 48000 Hz at 30000/1001 frames a second is
    // 1601.6 samples, giving 1602.
    samples = (numerator + video->fps_numerator - 1) / video->fps_numerator;
  }
  // At least one sample, even for rates below 25 Hz without video; at most what keeps the block's
  // byte count within a LONG. AudioUsable has already ruled out a zero block_align.
  return static_cast<DWORD>(std::clamp<uint64_t>(samples, 1, kMaxLong / audio.block_align));
}

}  // namespace

HRESULT OpenScript(const char* path, std::shared_ptr<FileSource>* file) {
  std::shared_ptr<FrameServerScript> script;
  const HRESULT hr = OpenFrameServerScript(path, &script);
  if (FAILED(hr))
    return hr;
  return ServeScript(std::move(script), path, file);
}

HRESULT ServeScript(std::shared_ptr<FrameServerScript> script, const char* path,
                    std::shared_ptr<FileSource>* file) {
  vfs_video_info video{};
  vfs_audio_info audio{};
  const bool hasVideo = script->VideoInfo(&video);
  const bool hasAudio = script->AudioInfo(&audio);
  if ((hasVideo && !VideoUsable(video)) || (hasAudio && !AudioUsable(audio))) {
    std::fprintf(stderr, "vantrel: cannot open %s: the frame server describes an unusable clip\n",
                 path);
    return AVIERR_BADFORMAT;
  }
  auto opened = std::make_shared<FileSource>();
  if (hasVideo)
    opened->streams.push_back(std::make_shared<ScriptVideoStream>(script, video));
  if (hasAudio) {
    const DWORD convenient = ConvenientSamples(audio, hasVideo ? &video : nullptr);
    opened->streams.push_back(std::make_shared<ScriptAudioStream>(script, audio, convenient));
  }
  // The names are numbered from 0, and a null ends the list.
  for (uint32_t i = 0; const char* input = script->InputFile(i); ++i)
    opened->inputFiles.emplace_back(input);
  *file = std::move(opened);
  return S_OK;
}

}  // namespace vfw
