// Loadable modules. LoadLibraryA knows the DLL names of the modules Vantrel carries and maps each
// to the shared object installed beside the program (never a system-wide library of another
// program); any other name is not found.
#pragma once

#include "platform/win32/types.h"

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using FARPROC = void (*)();

HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// The folder of the running program, with a trailing '/'.
const char* ProgramFolder();
