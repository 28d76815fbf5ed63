#include "platform/win32/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/win32/hresult.h"

namespace {

// Long enough for any holder that is working (a write takes milliseconds); a holder that is
// stopped must not hang us. Reads wait this long in all, over the whole process: after that they
// use what was read last.
constexpr auto kLockWait = std::chrono::seconds(2);

// mkostemp's six characters after "registry.reg.".
constexpr size_t kTemporarySuffix = 6;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0)
      close(fd_);
  }
  int Get() const { return fd_; }
  // Closes, reporting a failure of the close itself (which may be a failed write).
  bool Close() { return close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

DWORD ErrorFromErrno(int error, DWORD fallback) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return fallback;
  }
}

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string HomeFolder() {
  if (const char* home = NonEmptyEnv("HOME"))
    return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

DWORD MakeFolders(const std::string& folder) {
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string prefix = folder.substr(0, end);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return ErrorFromErrno(errno, ERROR_CANTWRITE);
    if (end == std::string::npos)
      break;
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

// Takes the exclusive lock of the registry file, held until `lock` is closed, waiting at most
// `wait` for another holder; *busy tells that another program held it all that time.
DWORD Lock(const std::string& path, UniqueFd* lock,
           std::chrono::steady_clock::duration wait = kLockWait, bool* busy = nullptr) {
  // Without blocking: a pipe put in the lock file's place must not hang the open.
  UniqueFd fd(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600));
  if (fd.Get() < 0)
    return ErrorFromErrno(errno, ERROR_CANTOPEN);
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    return ERROR_CANTOPEN;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      return ERROR_CANTOPEN;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "vantrel: the registry file %s stays locked by another program\n",
                   path.c_str());
      if (busy != nullptr)
        *busy = true;
      return ERROR_CANTOPEN;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  *lock = std::move(fd);
  return ERROR_SUCCESS;
}

// The file's bytes and permissions; *exists false (and success) when there is no file.
DWORD ReadWhole(const std::string& path, std::string* text, bool* exists, mode_t* mode) {
  // Without blocking, so that a pipe or a device named as the file is refused, not waited on.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  *exists = fd.Get() >= 0 || errno != ENOENT;
  if (fd.Get() < 0)
    return *exists ? ErrorFromErrno(errno, ERROR_CANTREAD) : ERROR_SUCCESS;
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    return ERROR_CANTREAD;
  *mode = st.st_mode & 07777;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n == 0)
      return ERROR_SUCCESS;
    if (n < 0 && errno != EINTR)
      return ERROR_CANTREAD;
    if (n > 0)
      text->append(buffer, static_cast<size_t>(n));
  }
}

// A name beside the file that no file has yet: registry.reg.corrupt-20261222T045000Z[-n].
std::string AsideName(const std::string& path) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path + ".corrupt-" + stamp;
  std::string name = base;
  for (int n = 2; access(name.c_str(), F_OK) == 0; ++n)
    name = base + "-" + std::to_string(n);
  return name;
}

// Under the lock, so no other Vantrel program renames or replaces the file meanwhile.
bool SetAside(const std::string& path, const std::string& error) {
  const std::string aside = AsideName(path);
  if (rename(path.c_str(), aside.c_str()) != 0) {
    std::fprintf(stderr,
                 "vantrel: the registry file %s cannot be read (%s) and cannot be moved aside "
                 "(%s); it is left untouched and no setting is changed\n",
                 path.c_str(), error.c_str(), std::strerror(errno));
    return false;
  }
  std::fprintf(stderr,
               "vantrel: the registry file %s cannot be read (%s); it is kept as %s and the "
               "settings start anew\n",
               path.c_str(), error.c_str(), aside.c_str());
  return true;
}

DWORD Load(const std::string& path, RegistryTree* tree, bool* exists, mode_t* mode) {
  std::string text;
  if (DWORD error = ReadWhole(path, &text, exists, mode))
    return error;
  std::string why;
  if (!*exists || ParseRegistryText(text, tree, &why))
    return ERROR_SUCCESS;
  *tree = RegistryTree();
  *exists = false;
  return SetAside(path, why) ? ERROR_SUCCESS : ERROR_BADDB;
}

void SyncFolder(const std::string& folder) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0)
    fsync(fd.Get());
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR)
      return false;
    if (n > 0)
      done += static_cast<size_t>(n);
  }
  return true;
}

// Removes temporary files that a writer killed before its rename left beside the file. Called
// under the lock: no other writer has one open then.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = ParentFolder(path);
  const size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
  if (dir == nullptr)
    return;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTemporarySuffix || !name.starts_with(prefix))
      continue;
    const std::string_view suffix = name.substr(prefix.size());
    if (std::all_of(suffix.begin(), suffix.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      unlinkat(dirfd(dir.get()), entry->d_name, 0);
  }
}

DWORD Replace(const std::string& path, const std::string& text, const mode_t* mode) {
  std::string temp = path + ".XXXXXX";
  UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.Get() < 0)
    return ErrorFromErrno(errno, ERROR_CANTWRITE);
  int error = 0;
  if (!WriteAll(fd.Get(), text) || (mode != nullptr && fchmod(fd.Get(), *mode) != 0) ||
      fsync(fd.Get()) != 0)
    error = errno;
  if (!fd.Close() && error == 0)
    error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return ErrorFromErrno(error, ERROR_CANTWRITE);
  }
  SyncFolder(ParentFolder(path));
  return ERROR_SUCCESS;
}

// The file a symbolic link names, so that replacing the file keeps a linked settings file linked.
std::string LinkTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  std::unique_ptr<char, decltype(&std::free)> target(realpath(path.c_str(), nullptr), &std::free);
  return target != nullptr ? target.get() : path;
}

// A pipe, a device or a folder named as the file: neither read (it could block or never end) nor
// locked beside (no lock file is made in /dev).
DWORD RefuseNonRegular(const std::string& path) {
  std::fprintf(stderr, "vantrel: the registry file %s is not a regular file and is not used\n",
               path.c_str());
  return ERROR_CANTOPEN;
}

// What identifies one version of the file: a replaced file is a new inode.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

FileStamp StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The file as this process read it last: read again only when it changed.
struct LastRead {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  FileStamp stamp;
  RegistryTree tree;
  std::chrono::steady_clock::duration lockWaitLeft = kLockWait;
};
LastRead g_last_read;

}  // namespace

std::string RegistryFilePath() {
  if (const char* file = NonEmptyEnv("VANTREL_REGISTRY"))
    return file;
  const char* config = NonEmptyEnv("XDG_CONFIG_HOME");
  // Relative values are invalid by the base directory rules and are ignored.
  const std::string base =
      config != nullptr && config[0] == '/' ? config : HomeFolder() + "/.config";
  return base + "/vantrel/registry.reg";
}

DWORD ReadRegistryFile(RegistryTree* tree) {
  const std::string path = LinkTarget(RegistryFilePath());
  *tree = RegistryTree();
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? ERROR_SUCCESS : ErrorFromErrno(errno, ERROR_CANTREAD);
  if (!S_ISREG(st.st_mode))
    return RefuseNonRegular(path);
  std::lock_guard<std::mutex> guard(g_last_read.mutex);
  const FileStamp stamp = StampOf(st);
  if (g_last_read.valid && g_last_read.path == path && g_last_read.stamp == stamp) {
    *tree = g_last_read.tree;
    return ERROR_SUCCESS;
  }
  // Without a lock (a folder we may not write) the file can still be read. A lock held for long
  // by another program costs this process kLockWait in all; after that what was read last is
  // used, and without it the file is read unlocked.
  UniqueFd lock;
  const auto started = std::chrono::steady_clock::now();
  bool busy = false;
  Lock(path, &lock, g_last_read.lockWaitLeft, &busy);
  g_last_read.lockWaitLeft -=
      std::min(g_last_read.lockWaitLeft, std::chrono::steady_clock::now() - started);
  if (busy && g_last_read.valid && g_last_read.path == path) {
    std::fprintf(stderr, "vantrel: the settings read last from %s are used\n", path.c_str());
    *tree = g_last_read.tree;
    return ERROR_SUCCESS;
  }
  bool exists = false;
  mode_t mode = 0;
  // Stamped before reading: a change made meanwhile shows at the next read.
  if (stat(path.c_str(), &st) != 0)
    return ERROR_SUCCESS;
  const DWORD error = Load(path, tree, &exists, &mode);
  g_last_read.valid = error == ERROR_SUCCESS && exists;
  if (g_last_read.valid) {
    g_last_read.path = path;
    g_last_read.stamp = StampOf(st);
    g_last_read.tree = *tree;
  }
  return error;
}

DWORD UpdateRegistryFile(const RegistryChange& change) {
  const std::string path = LinkTarget(RegistryFilePath());
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return RefuseNonRegular(path);
  if (DWORD error = MakeFolders(ParentFolder(path)))
    return error;
  UniqueFd lock;
  if (DWORD error = Lock(path, &lock))
    return error;
  RegistryTree tree;
  bool exists = false;
  mode_t mode = 0;
  if (DWORD error = Load(path, &tree, &exists, &mode))
    return error;
  RemoveStaleTemporaries(path);
  bool changed = false;
  if (DWORD error = change(tree, &changed))
    return error;
  return changed ? Replace(path, FormatRegistryText(tree), exists ? &mode : nullptr)
                 : ERROR_SUCCESS;
}
