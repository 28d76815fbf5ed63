/*
 * Loads the frame server module, resolves its functions by name and opens a script through them,
 * from a path or from text. Both entry points go through OpenWith, which checks in order that the
 * module loads, that the functions are found and that the interface version matches, and only then
 * opens. The caller's pointer is set only when all of this succeeds.
 */
#include "platform/vfw/frame_server_script.h"

#include "platform/vfw/open_error.h"
#include "platform/win32/module.h"

namespace vfw {
namespace {

constexpr char kModuleName[] = "AviSynth.DLL";

template <typename Function>
bool Lookup(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(GetProcAddress(module, name));
  return *function != nullptr;
}

// Stops at the first missing name and leaves the later pointers as they were; the caller passes a
// zeroed table, so those stay null.
bool LookupApi(HMODULE module, FrameServerApi* api) {
  return Lookup(module, "vfs_abi_version", &api->abiVersion) &&
         Lookup(module, "vfs_open", &api->open) &&
         Lookup(module, "vfs_open_text", &api->openText) &&
         Lookup(module, "vfs_last_error", &api->lastError) &&
         Lookup(module, "vfs_close", &api->close) &&
         Lookup(module, "vfs_video_info_get", &api->videoInfo) &&
         Lookup(module, "vfs_audio_info_get", &api->audioInfo) &&
         Lookup(module, "vfs_read_frame", &api->readFrame) &&
         Lookup(module, "vfs_read_audio", &api->readAudio) &&
         Lookup(module, "vfs_input_file", &api->inputFile);
}

// The module is loaded once and kept: unloading a module that holds thread-local state while
// other threads run is not safe, and keeping it costs nothing. A failed load is tried again at
// the next open.
HMODULE FrameServerModule() {
  static std::mutex mutex;
  static HMODULE module = nullptr;
  // Held across the load too, so two threads cannot both see null and load the module.
  std::lock_guard lock(mutex);
  if (module == nullptr)
    module = LoadLibraryA(kModuleName);
  return module;
}

// Meant for results other than VFS_OK: a value without its own case, VFS_OK included, becomes
// AVIERR_BADFORMAT.
HRESULT StatusOfOpen(int result) {
  switch (result) {
    case VFS_E_OPEN:
      return AVIERR_FILEOPEN;
    case VFS_E_SOURCE:
      return AVIERR_FILEREAD;
    case VFS_E_MEMORY:
      return AVIERR_MEMORY;
    default:
      return AVIERR_BADFORMAT;
  }
}

// Opens through the module what `path` names, by `open`.
template <typename Open>
HRESULT OpenWith(const char* path, std::shared_ptr<FrameServerScript>* script, Open&& open) {
  const HMODULE module = FrameServerModule();
  if (module == nullptr) {
    std::fprintf(stderr, "vantrel: cannot open %s: the frame server %s is not installed\n", path,
                 kModuleName);
    return REGDB_E_CLASSNOTREG;
  }
  FrameServerApi api{};
  // The lookup has to come first, since the version is asked through the table it fills; after a
  // failed lookup || skips that call.
  if (!LookupApi(module, &api) || api.abiVersion() != VFS_ABI_VERSION) {
    std::fprintf(stderr, "vantrel: cannot open %s: the frame server %s is not of version %d\n",
                 path, kModuleName, VFS_ABI_VERSION);
    return REGDB_E_CLASSNOTREG;
  }
  auto opened = std::make_shared<FrameServerScript>(api);
  const int result = open(*opened);
  if (result != VFS_OK) {
    // The message is copied into a string while `opened` is still alive; its destructor, run on
    // return, may call into the module again.
    SetOpenError(api.lastError());
    return StatusOfOpen(result);
  }
  *script = std::move(opened);
  return S_OK;
}

}  // namespace

HRESULT OpenFrameServerScript(const char* path, std::shared_ptr<FrameServerScript>* script) {
  return OpenWith(path, script, [&](FrameServerScript& opened) { return opened.Open(path); });
}

HRESULT OpenFrameServerText(const char* text, const char* name,
                            std::shared_ptr<FrameServerScript>* script) {
  return OpenWith(name, script,
                  [&](FrameServerScript& opened) { return opened.OpenText(text, name); });
}

}  // namespace vfw
