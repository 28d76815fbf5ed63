// The AVIFile API over the native AVI reader, the script route and the media file route.
//
// Handles are keys of a table, never pointers: a stale or foreign handle is looked up and
// refused with AVIERR_BADHANDLE. Handles are never reused. A stream keeps what it reads from
// alive, so releasing its file first does not break it. Calls made while the library is not
// initialised (more AVIFileExit than AVIFileInit calls) fail with CO_E_NOTINITIALIZED, or -1 for
// AVIStreamStart and AVIStreamLength; releasing works at any time, so that nothing leaks.
// On AVIERR_BUFFERTOOSMALL, AVIStreamRead answers the bytes the read needs and 0 samples.
// Files open for reading only (write modes give AVIERR_READONLY); a handler class is ignored.
#include "platform/vfw/vfw.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/vfw/avi_file_stream.h"
#include "platform/vfw/open_error.h"
#include "platform/vfw/media_file_source.h"
#include "platform/vfw/script_source.h"
#include "platform/vfw/seekable_file.h"

namespace {

constexpr UINT kWriteModes = 0x0001 | 0x0002 | 0x1000;  // OF_WRITE, OF_READWRITE, OF_CREATE

template <typename Object>
struct Entry {
  std::shared_ptr<Object> object;
  ULONG references;
};

class Library {
 public:
  void Init() {
    std::lock_guard lock(mutex_);
    ++initCount_;
  }
  void Exit() {
    std::lock_guard lock(mutex_);
    if (initCount_ > 0)
      --initCount_;
  }
  bool Initialised() {
    std::lock_guard lock(mutex_);
    return initCount_ > 0;
  }

  PAVIFILE AddFile(std::shared_ptr<vfw::FileSource> file) {
    std::lock_guard lock(mutex_);
    const uintptr_t key = nextKey_++;
    files_[key] = {std::move(file), 1};
    return reinterpret_cast<PAVIFILE>(key);
  }
  PAVISTREAM AddStream(std::shared_ptr<vfw::StreamSource> stream) {
    std::lock_guard lock(mutex_);
    const uintptr_t key = nextKey_++;
    streams_[key] = {std::move(stream), 1};
    return reinterpret_cast<PAVISTREAM>(key);
  }
  std::shared_ptr<vfw::FileSource> File(PAVIFILE handle) { return Find(files_, handle); }
  std::shared_ptr<vfw::StreamSource> Stream(PAVISTREAM handle) { return Find(streams_, handle); }
  ULONG ReleaseFile(PAVIFILE handle) { return Release(files_, handle); }
  ULONG ReleaseStream(PAVISTREAM handle) { return Release(streams_, handle); }

 private:
  template <typename Object, typename Handle>
  std::shared_ptr<Object> Find(std::unordered_map<uintptr_t, Entry<Object>>& table, Handle handle) {
    std::lock_guard lock(mutex_);
    const auto it = table.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.end() ? nullptr : it->second.object;
  }

  template <typename Object, typename Handle>
  ULONG Release(std::unordered_map<uintptr_t, Entry<Object>>& table, Handle handle) {
    std::shared_ptr<Object> last;  // destroyed after the lock is left
    std::lock_guard lock(mutex_);
    const auto it = table.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.end())
      return 0;
    const ULONG left = --it->second.references;
    if (left == 0) {
      last = std::move(it->second.object);
      table.erase(it);
    }
    return left;
  }

  std::mutex mutex_;
  int initCount_ = 0;
  uintptr_t nextKey_ = 1;
  std::unordered_map<uintptr_t, Entry<vfw::FileSource>> files_;
  std::unordered_map<uintptr_t, Entry<vfw::StreamSource>> streams_;
};

Library& TheLibrary() {
  // Never destroyed: a handle still held at exit must not call into a frame server module that
  // the exit has already torn down.
  static Library* const library = new Library;
  return *library;
}

// No exception leaves the API.
template <typename Body>
HRESULT Guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return AVIERR_MEMORY;
  } catch (...) {
    return AVIERR_INTERNAL;
  }
}

bool HasExtension(const char* path, const char* extension) {
  const size_t n = std::strlen(path);
  const size_t e = std::strlen(extension);
  return n >= e && strcasecmp(path + n - e, extension) == 0;
}

// A RIFF AVI file, whatever its name.
bool HasAviSignature(const char* path) {
  const std::unique_ptr<vfw::SeekableFile> file = vfw::SeekableFile::Open(path);
  char head[12] = {};
  return file != nullptr && file->ReadAt(0, head, sizeof head) &&
         std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

// Scripts go to the frame server, AVI files to the native reader (which reports what is wrong
// with a broken one), other media files to the frame server's FFmpeg source.
HRESULT OpenByKind(const char* path, std::shared_ptr<vfw::FileSource>* source) {
  if (HasExtension(path, ".avs"))
    return vfw::OpenScript(path, source);
  if (HasExtension(path, ".avi") || HasAviSignature(path))
    return vfw::OpenAviFile(path, source);
  return vfw::OpenMediaFile(path, source);
}

// The stream behind a handle of an initialised library, or the status to return.
HRESULT FindStream(PAVISTREAM handle, std::shared_ptr<vfw::StreamSource>* stream) {
  if (!TheLibrary().Initialised())
    return CO_E_NOTINITIALIZED;
  *stream = TheLibrary().Stream(handle);
  return *stream == nullptr ? AVIERR_BADHANDLE : S_OK;
}

HRESULT ReadChecked(vfw::StreamSource& stream, LONG start, LONG samples, LPVOID buffer,
                    LONG bufferSize, vfw::ReadResult* result) {
  const AVISTREAMINFOA& info = stream.Info();
  if (start < 0 || samples < AVISTREAMREAD_CONVENIENT || (buffer != nullptr && bufferSize < 0) ||
      static_cast<DWORD>(start) < info.dwStart)
    return AVIERR_BADPARAM;
  // Reads at or past the end, and empty reads, answer nothing.
  if (samples == 0 || static_cast<DWORD>(start) - info.dwStart >= info.dwLength)
    return S_OK;
  return stream.Read({start, samples, buffer, bufferSize}, result);
}

// A reason for a failed open that nothing more precise explained.
std::string DescribeOpenFailure(const char* path, HRESULT hr) {
  const std::string name = std::string("\"") + path + "\"";
  if (hr == AVIERR_FILEOPEN) {
    struct stat st;
    if (stat(path, &st) != 0)
      return "Cannot open " + name + ": " + std::strerror(errno) + ".";
    if (S_ISDIR(st.st_mode))
      return "Cannot open " + name + ": it is a folder.";
    if (access(path, R_OK) != 0)
      return "Cannot open " + name + ": " + std::strerror(errno) + ".";
    return "Cannot open " + name + ".";
  }
  if (hr == REGDB_E_CLASSNOTREG)
    return "Cannot open " + name + ": the frame server is not installed.";
  if (hr == AVIERR_MEMORY)
    return "Not enough memory to open " + name + ".";
  return name + " is not an AVI file that can be read, or it is damaged.";
}

}  // namespace

LPCSTR AVIFileGetOpenError() {
  return vfw::OpenError();
}

void AVIFileInit() {
  TheLibrary().Init();
}

void AVIFileExit() {
  TheLibrary().Exit();
}

HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR path, UINT mode, CLSID* /*handler*/) {
  return Guarded([&] {
    if (file == nullptr)
      return AVIERR_BADPARAM;
    *file = nullptr;
    if (path == nullptr)
      return AVIERR_BADPARAM;
    if (!TheLibrary().Initialised())
      return CO_E_NOTINITIALIZED;
    if ((mode & kWriteModes) != 0)
      return AVIERR_READONLY;
    std::shared_ptr<vfw::FileSource> source;
    vfw::SetOpenError("");
    const HRESULT hr = OpenByKind(path, &source);
    if (FAILED(hr)) {
      if (*vfw::OpenError() == '\0')
        vfw::SetOpenError(DescribeOpenFailure(path, hr));
      return hr;
    }
    *file = TheLibrary().AddFile(std::move(source));
    return AVIERR_OK;
  });
}

ULONG AVIFileRelease(PAVIFILE file) {
  return TheLibrary().ReleaseFile(file);
}

LPCSTR AVIFileInputFile(PAVIFILE file, LONG index) {
  const std::shared_ptr<vfw::FileSource> source = TheLibrary().File(file);
  if (source == nullptr || index < 0 || static_cast<size_t>(index) >= source->inputFiles.size())
    return nullptr;
  return source->inputFiles[static_cast<size_t>(index)].c_str();
}

HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG index) {
  return Guarded([&] {
    if (stream == nullptr)
      return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!TheLibrary().Initialised())
      return CO_E_NOTINITIALIZED;
    const std::shared_ptr<vfw::FileSource> source = TheLibrary().File(file);
    if (source == nullptr)
      return AVIERR_BADHANDLE;
    if (index < 0)
      return AVIERR_BADPARAM;
    // Type 0 counts streams of every type.
    LONG seen = 0;
    for (const auto& candidate : source->streams) {
      if (type != 0 && candidate->Info().fccType != type)
        continue;
      if (seen++ == index) {
        *stream = TheLibrary().AddStream(candidate);
        return AVIERR_OK;
      }
    }
    return AVIERR_NODATA;
  });
}

ULONG AVIStreamRelease(PAVISTREAM stream) {
  return TheLibrary().ReleaseStream(stream);
}

LONG AVIStreamStart(PAVISTREAM stream) {
  std::shared_ptr<vfw::StreamSource> source;
  if (FAILED(FindStream(stream, &source)))
    return -1;
  return static_cast<LONG>(source->Info().dwStart);
}

LONG AVIStreamLength(PAVISTREAM stream) {
  std::shared_ptr<vfw::StreamSource> source;
  if (FAILED(FindStream(stream, &source)))
    return -1;
  return static_cast<LONG>(source->Info().dwLength);
}

HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG /*position*/, LPVOID format, LONG* formatSize) {
  return Guarded([&] {
    if (formatSize == nullptr || (format != nullptr && *formatSize < 0))
      return AVIERR_BADPARAM;
    std::shared_ptr<vfw::StreamSource> source;
    const HRESULT hr = FindStream(stream, &source);
    if (FAILED(hr))
      return hr;
    const std::vector<BYTE>& bytes = source->Format();
    const LONG size = static_cast<LONG>(bytes.size());
    if (format == nullptr) {
      *formatSize = size;
      return AVIERR_OK;
    }
    const LONG copied = std::min(size, *formatSize);
    std::memcpy(format, bytes.data(), static_cast<size_t>(copied));
    *formatSize = size;
    return copied < size ? AVIERR_BUFFERTOOSMALL : AVIERR_OK;
  });
}

HRESULT AVIStreamInfoA(PAVISTREAM stream, AVISTREAMINFOA* info, LONG size) {
  return Guarded([&] {
    if (info == nullptr || size < 0)
      return AVIERR_BADPARAM;
    std::shared_ptr<vfw::StreamSource> source;
    const HRESULT hr = FindStream(stream, &source);
    if (FAILED(hr))
      return hr;
    std::memcpy(info, &source->Info(), std::min<size_t>(size, sizeof(AVISTREAMINFOA)));
    return AVIERR_OK;
  });
}

HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG samples, LPVOID buffer, LONG bufferSize,
                      LONG* bytes, LONG* samplesRead) {
  return Guarded([&] {
    std::shared_ptr<vfw::StreamSource> source;
    HRESULT hr = FindStream(stream, &source);
    if (FAILED(hr))
      return hr;
    vfw::ReadResult result;
    hr = ReadChecked(*source, start, samples, buffer, bufferSize, &result);
    if (hr == AVIERR_BUFFERTOOSMALL)
      result.samples = 0;
    if (SUCCEEDED(hr) || hr == AVIERR_BUFFERTOOSMALL) {
      if (bytes != nullptr)
        *bytes = result.bytes;
      if (samplesRead != nullptr)
        *samplesRead = result.samples;
    }
    return hr;
  });
}
