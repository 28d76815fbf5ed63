// A script opened by the frame server module, and the module's functions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/avisynth/frame_server.h"
#include "platform/vfw/vfw.h"

namespace vfw {

// The module's functions, looked up by name.
struct FrameServerApi {
  int (*abiVersion)();
  int (*open)(const char*, vfs_script**);
  int (*openText)(const char*, const char*, vfs_script**);
  const char* (*lastError)();
  void (*close)(vfs_script*);
  int (*videoInfo)(vfs_script*, vfs_video_info*);
  int (*audioInfo)(vfs_script*, vfs_audio_info*);
  int64_t (*readFrame)(vfs_script*, uint32_t, void*, uint64_t);
  int64_t (*readAudio)(vfs_script*, uint64_t, uint64_t, void*, uint64_t);
  const char* (*inputFile)(vfs_script*, uint32_t);
};

// An opened script; the streams share it, one read at a time.
class FrameServerScript {
 public:
  explicit FrameServerScript(const FrameServerApi& api) : api_(api) {}
  ~FrameServerScript() {
    if (script_ != nullptr)
      api_.close(script_);
  }
  FrameServerScript(const FrameServerScript&) = delete;
  FrameServerScript& operator=(const FrameServerScript&) = delete;

  int Open(const char* path) { return api_.open(path, &script_); }
  int OpenText(const char* text, const char* name) { return api_.openText(text, name, &script_); }
  bool VideoInfo(vfs_video_info* info) { return api_.videoInfo(script_, info) == 1; }
  bool AudioInfo(vfs_audio_info* info) { return api_.audioInfo(script_, info) == 1; }
  const char* InputFile(uint32_t index) { return api_.inputFile(script_, index); }

  int64_t ReadFrame(uint32_t n, void* buffer, uint64_t size) {
    std::lock_guard lock(mutex_);
    return Report(api_.readFrame(script_, n, buffer, size));
  }
  int64_t ReadAudio(uint64_t start, uint64_t count, void* buffer, uint64_t size) {
    std::lock_guard lock(mutex_);
    return Report(api_.readAudio(script_, start, count, buffer, size));
  }

 private:
  int64_t Report(int64_t result) {
    if (result < 0)
      std::fprintf(stderr, "vantrel: reading the script failed: %s\n", api_.lastError());
    return result;
  }

  FrameServerApi api_;
  vfs_script* script_ = nullptr;
  std::mutex mutex_;
};

// REGDB_E_CLASSNOTREG when the module is missing, lacks a function or answers another interface
// version (a line on standard error says which); else the status of the script's opening.
HRESULT OpenFrameServerScript(const char* path, std::shared_ptr<FrameServerScript>* script);
// The same for script text, evaluated as if read from the file `name`.
HRESULT OpenFrameServerText(const char* text, const char* name,
                            std::shared_ptr<FrameServerScript>* script);

}  // namespace vfw
