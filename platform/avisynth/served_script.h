// A script opened for serving: its evaluated clip, and frames and audio in the layout AVIFile
// delivers (float audio as 16-bit PCM unless the script sets OPT_AllowFloatAudio). The script is
// evaluated, served and freed on a script thread of its own, whatever thread calls; frames are
// rendered ahead on more threads (see read_ahead.h) unless a clip of the script needs its frames
// in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/frame_server.h"
#include "platform/avisynth/interpreter.h"
#include "platform/avisynth/read_ahead.h"
#include "platform/avisynth/script_thread.h"
#include "platform/avisynth/served_layout.h"

namespace avs {

class ServedScript {
 public:
  ~ServedScript();
  ServedScript(const ServedScript&) = delete;
  ServedScript& operator=(const ServedScript&) = delete;

  // VFS_OK and the script, or a VFS_E_* status and the full message in *error.
  static int Open(const std::string& path, std::unique_ptr<ServedScript>* script,
                  std::string* error);
  // The same for script text, as if read from `file_name` in folder `dir` (for tests and tools),
  // with a budget of evaluation steps of its own.
  static int OpenText(const std::string& text, const std::string& file_name, const std::string& dir,
                      std::unique_ptr<ServedScript>* script, std::string* error,
                      int64_t step_budget = Interpreter::kDefaultStepBudget);

  const PClip& GetClip() const { return clip_; }
  const std::vector<std::string>& InputFiles() const { return interpreter_->InputFiles(); }
  bool GetVideoInfo(vfs_video_info* info) const;
  bool GetAudioInfo(vfs_audio_info* info) const;
  // As vfs_read_frame and vfs_read_audio; *error holds the message of a -1.
  int64_t ReadFrame(uint32_t n, void* buffer, uint64_t buffer_size, std::string* error);
  int64_t ReadAudio(uint64_t start, uint64_t count, void* buffer, uint64_t buffer_size,
                    std::string* error);

 private:
  ServedScript() = default;
  int Finish(Value result, std::string* error);
  // Evaluates on the script thread what `evaluate` gives, as Open and OpenText do.
  static int Evaluate(const std::function<Value(Interpreter&)>& evaluate,
                      std::unique_ptr<ServedScript>* script, std::string* error);

  ScriptThread thread_;
  std::unique_ptr<Interpreter> interpreter_;
  PClip clip_;
  std::unique_ptr<ReadAhead> ahead_;  // null when frames are served on the script thread alone
  bool float_to_16_bit_ = true;
  ServeOptions options_;
};

// The message for a result that is not a clip: "The script's return value was not a video clip,
// (Is an int, 42)."
std::string NotAClipMessage(const Value& result);

}  // namespace avs
