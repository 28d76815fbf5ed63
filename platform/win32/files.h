// Files as the Windows file API names them: identity, replacement, removal; and the temporary file
// an output is written to before it replaces the old one.
#pragma once

#include <string>

#include "platform/win32/types.h"

// Which file a path names, links followed: equal for two paths of the same file (a hard link, a
// symbolic link, another spelling), as FILE_ID_INFO is on Windows.
struct FILE_ID_INFO {
  ULONGLONG VolumeSerialNumber;
  BYTE FileId[16];
};
static_assert(sizeof(FILE_ID_INFO) == 24);

bool operator==(const FILE_ID_INFO& a, const FILE_ID_INFO& b);

// FALSE with the last error set when the path names no file.
BOOL GetFileIdA(LPCSTR path, FILE_ID_INFO* id);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Renames in one step (both paths on one volume); with MOVEFILE_WRITE_THROUGH the new name is on
// the disk when it returns. FALSE with the last error set on failure.
BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags);
BOOL DeleteFileA(LPCSTR path);

// The path a file is finally written to: a symbolic link is followed to the file it names, so that
// replacing the file keeps the link. The path itself when nothing is there yet.
std::string ResolveOutputPath(const std::string& path);

// Whether an output at `path` (resolved) is written through a temporary file: true when nothing is
// there yet or a regular file is; a device or pipe (/dev/null) is written directly.
bool ReplacesByRename(const std::string& path);

// Creates an empty file with a fresh name in the folder of `path`, readable as a new file made
// there would be (the old file's permissions when one is there), and gives its path. A Win32
// error status when the folder does not take new files.
DWORD CreateTemporaryFileBeside(const std::string& path, std::string* temporaryPath);
