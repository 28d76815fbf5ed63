/*
 * Carries out Windows-style file calls with POSIX ones and translates errno into the thread's last
 * error. The remaining functions serve the writing of an output file: ResolveOutputPath finds the
 * real destination, ReplacesByRename tells whether a temporary file suits it, and
 * CreateTemporaryFileBeside makes one in the same folder. MoveFileExA can then put the finished
 * file in place. CreateTemporaryFileBeside returns its error status directly instead of setting
 * the last error.
 */
#include "platform/win32/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/win32/hresult.h"
#include "platform/win32/last_error.h"

namespace {

DWORD Win32Error(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_CANTWRITE;
  }
}

// Returns FALSE so that a caller can record the error and leave in one statement. Callers pass
// errno straight after the failed call, before anything else can change it.
BOOL Fail(int error) {
  SetLastError(Win32Error(error));
  return FALSE;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  // A slash at index 0 is the root folder itself, where substr would give an empty string: "/a"
  // gives "/", "out/a" gives "out".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename survives a crash only once the folder that holds the new name is on the disk.
void SyncFolder(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool operator==(const FILE_ID_INFO& a, const FILE_ID_INFO& b) {
  return a.VolumeSerialNumber == b.VolumeSerialNumber &&
         std::memcmp(a.FileId, b.FileId, sizeof a.FileId) == 0;
}

BOOL GetFileIdA(LPCSTR path, FILE_ID_INFO* id) {
  if (path == nullptr || id == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st;
  if (::stat(path, &st) != 0)
    return Fail(errno);
  *id = FILE_ID_INFO{};
  id->VolumeSerialNumber = static_cast<ULONGLONG>(st.st_dev);
  const auto inode = static_cast<ULONGLONG>(st.st_ino);
  // The inode fills the first 8 of the 16 bytes. The rest stay zero from the reset above, which
  // matters because operator== compares all 16.
  std::memcpy(id->FileId, &inode, sizeof inode);
  return TRUE;
}

BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags) {
  if (existingName == nullptr || newName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
    struct stat st;
    // lstat does not follow links, so even a link that points to nothing counts as an existing
    // name.
    if (::lstat(newName, &st) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
  }
  if (::rename(existingName, newName) != 0)
    return Fail(errno);
  if (flags & MOVEFILE_WRITE_THROUGH)
    SyncFolder(newName);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::unlink(path) == 0 ? TRUE : Fail(errno);
}

std::string ResolveOutputPath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr)
    return resolved;
  // A link to nothing yet: the file is made where the link points.
  char target[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for the zero added below.
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0)
    return path;
  target[n] = '\0';
  if (target[0] == '/')
    return target;
  // A relative target counts from the link's folder, not the working directory: "out/link"
  // pointing to "b.avi" gives "out/b.avi".
  return FolderOf(path) + "/" + target;
}

bool ReplacesByRename(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

DWORD CreateTemporaryFileBeside(const std::string& path, std::string* temporaryPath) {
  mode_t mode = 0666;  // narrowed by the umask, as for any new file
  struct stat st;
  const bool replacing = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (replacing)
    mode = st.st_mode & 07777;
  // The same folder keeps the later rename within one file system. For "out/a.avi" a candidate
  // looks like "out/.a.avi.00beef.part".
  const std::string stem = FolderOf(path) + "/." + NameOf(path) + ".";
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%06llx.part",
                  static_cast<unsigned long long>(random() & 0xffffff));
    std::string candidate = stem + suffix;
    // O_EXCL makes the call fail with EEXIST if the name is taken, even by a link, so no existing
    // file is opened. A taken name leads to another draw, up to 100 in all; other errors end the
    // search at once.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return Win32Error(errno);
    }
    // The umask may have removed bits from the mode given to open; fchmod restores the old file's
    // permissions in full.
    if (replacing)
      ::fchmod(fd, mode);
    ::close(fd);
    *temporaryPath = std::move(candidate);
    return ERROR_SUCCESS;
  }
  return ERROR_CANTWRITE;
}
