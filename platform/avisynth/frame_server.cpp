// The module's C interface over ServedScript. Only these functions are exported.
#pragma GCC visibility push(default)
#include "platform/avisynth/frame_server.h"
#pragma GCC visibility pop

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/avisynth/served_script.h"

// The handle a C caller holds. It owns the script outright, so deleting the handle ends the script
// too, and Opened makes one only after an opening has returned VFS_OK: the functions below test
// the handle for null but not `served`.
struct vfs_script {
  std::unique_ptr<avs::ServedScript> served;
};

namespace {

// Initial-exec: the sanitizers mis-read the dynamic TLS of loaded modules at exit.
__attribute__((tls_model("initial-exec"))) thread_local std::string g_last_error;

// An exception while storing the message is swallowed here and leaves an empty message, as the
// callers sit directly behind C functions that an exception must not cross.
void SetError(std::string message) {
  try {
    g_last_error = std::move(message);
  } catch (...) {
    g_last_error.clear();
  }
}

// Runs an opening, reporting its failure on standard error and as the last error.
template <typename Open>
int Opened(const char* function, const char* path, vfs_script** script, Open&& open) {
  // Nulled ahead of every check, so that each failing return below, a null path included, leaves
  // the caller no stale handle.
  if (script != nullptr) {
    *script = nullptr;
  }
  if (path == nullptr || script == nullptr) {
    SetError(std::string(function) + ": no script or no result pointer");
    return VFS_E_ARGUMENT;
  }
  try {
    std::unique_ptr<avs::ServedScript> served;
    std::string error;
    int status = open(&served, &error);
    if (status != VFS_OK) {
      // Printed before the move, which leaves `error` with unspecified contents.
      std::fprintf(stderr, "%s\n", error.c_str());
      SetError(std::move(error));
      return status;
    }
    *script = new vfs_script{std::move(served)};
    // Success wipes the message of an earlier failure on this thread. The two read functions
    // differ: they set a message when they fail and otherwise leave the old one.
    SetError("");
    return VFS_OK;
  } catch (const std::bad_alloc&) {
    SetError("Out of memory while opening the script");
    return VFS_E_MEMORY;
  } catch (...) {
    SetError("Unexpected failure while opening the script");
    return VFS_E_SCRIPT;
  }
}

}  // namespace

extern "C" {

int vfs_abi_version(void) {
  return VFS_ABI_VERSION;
}

const char* vfs_last_error(void) {
  // Points into this thread's own string, so the next SetError on the thread may change or free
  // what the caller still holds.
  return g_last_error.c_str();
}

int vfs_open(const char* path, vfs_script** script) {
  return Opened("vfs_open", path, script,
                [&](std::unique_ptr<avs::ServedScript>* served, std::string* error) {
                  return avs::ServedScript::Open(path, served, error);
                });
}

int vfs_open_text(const char* text, const char* name, vfs_script** script) {
  // A null text is passed on as a null path, so Opened refuses it, as it does a null name, before
  // the lambda can use either.
  return Opened("vfs_open_text", text != nullptr ? name : nullptr, script,
                [&](std::unique_ptr<avs::ServedScript>* served, std::string* error) {
                  // The folder ends with its separator, as the interpreter joins names to it.
                  const std::filesystem::path full =
                      std::filesystem::absolute(name).lexically_normal();
                  // Joining an empty name adds the separator: for /a/b/x.avs the parent is /a/b
                  // and the folder becomes "/a/b/".
                  const std::string folder = (full.parent_path() / "").string();
                  return avs::ServedScript::OpenText(text, full.string(), folder, served, error);
                });
}

void vfs_close(vfs_script* script) {
  // Null is allowed, as delete does nothing with it.
  delete script;
}

int vfs_video_info_get(vfs_script* script, vfs_video_info* info) {
  return script != nullptr && info != nullptr && script->served->GetVideoInfo(info) ? 1 : 0;
}

int vfs_audio_info_get(vfs_script* script, vfs_audio_info* info) {
  return script != nullptr && info != nullptr && script->served->GetAudioInfo(info) ? 1 : 0;
}

int64_t vfs_read_frame(vfs_script* script, uint32_t n, void* buffer, uint64_t buffer_size) {
  if (script == nullptr) {
    SetError("vfs_read_frame: no script");
    return -1;
  }
  try {
    std::string error;
    int64_t result = script->served->ReadFrame(n, buffer, buffer_size, &error);
    // Only a negative result carries a message in `error`; 0, a frame past the end, is passed on
    // as a plain answer.
    if (result < 0) {
      SetError(std::move(error));
    }
    return result;
  } catch (...) {
    SetError("Unexpected failure while reading a frame");
    return -1;
  }
}

int64_t vfs_read_audio(vfs_script* script, uint64_t start, uint64_t count, void* buffer,
                       uint64_t buffer_size) {
  if (script == nullptr) {
    SetError("vfs_read_audio: no script");
    return -1;
  }
  try {
    std::string error;
    int64_t result = script->served->ReadAudio(start, count, buffer, buffer_size, &error);
    if (result < 0) {
      SetError(std::move(error));
    }
    return result;
  } catch (...) {
    SetError("Unexpected failure while reading audio");
    return -1;
  }
}

const char* vfs_input_file(vfs_script* script, uint32_t index) {
  if (script == nullptr)
    return nullptr;
  const std::vector<std::string>& files = script->served->InputFiles();
  // The pointer leads into the script's own list rather than to a copy, so the caller must not
  // free it.
  return index < files.size() ? files[index].c_str() : nullptr;
}

}  // extern "C"
