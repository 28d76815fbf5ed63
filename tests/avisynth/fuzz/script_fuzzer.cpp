// libFuzzer target: any bytes as a script are parsed and evaluated, and the first frame and some
// audio of a resulting clip are served. Failures must be script errors, never crashes or hangs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/avisynth/served_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<avs::ServedScript> script;
  std::string error;
  if (avs::ServedScript::OpenText(text, "fuzz.avs", "/nonexistent/", &script, &error) != VFS_OK) {
    return 0;
  }
  vfs_video_info video;
  if (script->GetVideoInfo(&video)) {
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
