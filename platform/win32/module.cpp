/*
 * Provides the Windows module calls on top of dlopen, dlsym and dlclose. LoadLibraryA looks the
 * name up in a fixed table, without regard to case, and builds the path from the program's own
 * folder, so the caller's text never becomes part of a path. The HMODULE is the dlopen handle
 * itself, which the other two calls pass straight back to the loader.
 */
#include "platform/win32/module.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/win32/hresult.h"
#include "platform/win32/last_error.h"

namespace {

struct KnownModule {
  const char* dllName;
  const char* fileName;
};

constexpr KnownModule kKnownModules[] = {
    {"AviSynth.DLL", "libvantrel_avisynth.so"},
    {"AviSynth", "libvantrel_avisynth.so"},
};

std::string FindProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0)
    return "./";
  std::string folder(path, static_cast<size_t>(n));
  // Keeps the slash: "/opt/bin/app" gives "/opt/bin/".
  return folder.substr(0, folder.rfind('/') + 1);
}

}  // namespace

const char* ProgramFolder() {
  // Looked up once; the static string also keeps the returned pointer valid for later callers.
  static const std::string folder = FindProgramFolder();
  return folder.c_str();
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (const auto& known : kKnownModules) {
    if (strcasecmp(name, known.dllName) != 0)
      continue;
    // Beside the program in a build tree; in the prefix's library folder once installed.
    const std::string beside = std::string(ProgramFolder()) + known.fileName;
    const std::string installed = std::string(ProgramFolder()) + "../lib/vantrel/" + known.fileName;
    const std::string& path = access(beside.c_str(), F_OK) == 0 ? beside : installed;
    // RTLD_NOW reports unresolved functions here instead of at their first call, and RTLD_LOCAL
    // keeps the module's symbols from resolving references in libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "vantrel: cannot load %s: %s\n", name, dlerror());
      SetLastError(ERROR_MOD_NOT_FOUND);
    }
    return static_cast<HMODULE>(handle);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = dlsym(module, name);
  if (symbol == nullptr)
    SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
