// The server contexts a CoCreateInstance caller may name. Every class here lives in the process,
// so each context reaches the same objects.
#pragma once

#include "platform/win32/com.h"

constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
