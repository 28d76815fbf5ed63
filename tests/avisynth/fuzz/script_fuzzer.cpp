// libFuzzer target: any bytes as a script are parsed and evaluated, and the first frame and some
// audio of a resulting clip are served. Failures must be script errors, never crashes or hangs.
// Each run is held to a small step budget and frames of at most 16 MiB; run it with a memory and
// time limit as well:
//   avisynth_script_fuzzer -max_len=512 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/avisynth/served_script.h"

namespace {
constexpr int64_t kStepBudget = 100000;
constexpr uint32_t kMaxFrameBytes = 16u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<avs::ServedScript> script;
  std::string error;
  if (avs::ServedScript::OpenText(text, "fuzz.avs", "/nonexistent/", &script, &error,
                                  kStepBudget) != VFS_OK) {
    return 0;
  }
  vfs_video_info video;
  if (script->GetVideoInfo(&video) && video.frame_size <= kMaxFrameBytes) {
    std::string frame(video.frame_size, '\0');
    script->ReadFrame(0, frame.data(), frame.size(), &error);
  }
  vfs_audio_info audio;
  if (script->GetAudioInfo(&audio)) {
    std::string samples(4096u * audio.block_align, '\0');
    script->ReadAudio(0, 4096, samples.data(), samples.size(), &error);
  }
  return 0;
}
