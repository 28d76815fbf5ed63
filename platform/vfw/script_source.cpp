#include "platform/vfw/script_source.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/avisynth/frame_server.h"
#include "platform/win32/media_formats.h"
#include "platform/win32/module.h"

namespace vfw {
namespace {

constexpr char kModuleName[] = "AviSynth.DLL";
constexpr uint64_t kMaxLong = std::numeric_limits<LONG>::max();
// Audio read at a convenient size without video comes in blocks of this many per second.
constexpr DWORD kAudioBlocksPerSecond = 25;

struct FrameServerApi {
  int (*abiVersion)();
  int (*open)(const char*, vfs_script**);
  const char* (*lastError)();
  void (*close)(vfs_script*);
  int (*videoInfo)(vfs_script*, vfs_video_info*);
  int (*audioInfo)(vfs_script*, vfs_audio_info*);
  int64_t (*readFrame)(vfs_script*, uint32_t, void*, uint64_t);
  int64_t (*readAudio)(vfs_script*, uint64_t, uint64_t, void*, uint64_t);
};

template <typename Function>
bool Lookup(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(GetProcAddress(module, name));
  return *function != nullptr;
}

bool LookupApi(HMODULE module, FrameServerApi* api) {
  return Lookup(module, "vfs_abi_version", &api->abiVersion) &&
         Lookup(module, "vfs_open", &api->open) &&
         Lookup(module, "vfs_last_error", &api->lastError) &&
         Lookup(module, "vfs_close", &api->close) &&
         Lookup(module, "vfs_video_info_get", &api->videoInfo) &&
         Lookup(module, "vfs_audio_info_get", &api->audioInfo) &&
         Lookup(module, "vfs_read_frame", &api->readFrame) &&
         Lookup(module, "vfs_read_audio", &api->readAudio);
}

// The module is loaded once and kept: unloading a module that holds thread-local state while
// other threads run is not safe, and keeping it costs nothing. A failed load is tried again at
// the next open.
HMODULE FrameServerModule() {
  static std::mutex mutex;
  static HMODULE module = nullptr;
  std::lock_guard lock(mutex);
  if (module == nullptr)
    module = LoadLibraryA(kModuleName);
  return module;
}

// An opened script; the streams share it, one read at a time.
class Script {
 public:
  explicit Script(const FrameServerApi& api) : api_(api) {}
  ~Script() {
    if (script_ != nullptr)
      api_.close(script_);
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  int Open(const char* path) { return api_.open(path, &script_); }
  bool VideoInfo(vfs_video_info* info) { return api_.videoInfo(script_, info) == 1; }
  bool AudioInfo(vfs_audio_info* info) { return api_.audioInfo(script_, info) == 1; }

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

AVISTREAMINFOA NewInfo(DWORD type, const char* name) {
  AVISTREAMINFOA info{};
  info.fccType = type;
  std::snprintf(info.szName, sizeof(info.szName), "%s", name);
  return info;
}

template <typename T>
std::vector<BYTE> BytesOf(const T& record) {
  const auto* p = reinterpret_cast<const BYTE*>(&record);
  return std::vector<BYTE>(p, p + sizeof(record));
}

class ScriptVideoStream : public StreamSource {
 public:
  ScriptVideoStream(std::shared_ptr<Script> script, const vfs_video_info& video)
      : script_(std::move(script)), frameSize_(video.frame_size) {
    info_ = NewInfo(streamtypeVIDEO, "Avisynth video #1");
    info_.fccHandler = video.fourcc == 0 ? MakeFourCC('D', 'I', 'B', ' ') : video.fourcc;
    info_.dwScale = video.fps_denominator;
    info_.dwRate = video.fps_numerator;
    info_.dwLength = video.frame_count;
    info_.dwSuggestedBufferSize = video.frame_size;
    info_.dwSampleSize = video.frame_size;
    info_.dwQuality = 0xFFFFFFFFu;
    info_.rcFrame = {0, 0, static_cast<LONG>(video.width), static_cast<LONG>(video.height)};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = static_cast<LONG>(video.width);
    header.biHeight = static_cast<LONG>(video.height);
    header.biPlanes = 1;
    header.biBitCount = video.bit_count;
    header.biCompression = video.fourcc;
    header.biSizeImage = video.frame_size;
    format_ = BytesOf(header);
  }

  const AVISTREAMINFOA& Info() const override { return info_; }
  const std::vector<BYTE>& Format() const override { return format_; }

  // Every read is one frame.
  HRESULT Read(const ReadRequest& request, ReadResult* result) override {
    result->bytes = static_cast<LONG>(frameSize_);
    if (request.buffer == nullptr) {
      result->samples = 1;
      return S_OK;
    }
    if (frameSize_ > static_cast<DWORD>(request.bufferSize))
      return AVIERR_BUFFERTOOSMALL;
    const int64_t n = script_->ReadFrame(static_cast<uint32_t>(request.start), request.buffer,
                                         static_cast<uint64_t>(request.bufferSize));
    if (n < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(request.bufferSize))
      return AVIERR_FILEREAD;
    result->bytes = static_cast<LONG>(n);
    result->samples = 1;
    return S_OK;
  }

 private:
  std::shared_ptr<Script> script_;
  DWORD frameSize_;
  AVISTREAMINFOA info_;
  std::vector<BYTE> format_;
};

class ScriptAudioStream : public StreamSource {
 public:
  ScriptAudioStream(std::shared_ptr<Script> script, const vfs_audio_info& audio,
                    DWORD convenientSamples)
      : script_(std::move(script)),
        blockAlign_(audio.block_align),
        convenientSamples_(convenientSamples) {
    info_ = NewInfo(streamtypeAUDIO, "Avisynth audio #1");
    info_.dwScale = audio.block_align;
    info_.dwRate = audio.sample_rate * audio.block_align;
    info_.dwLength = static_cast<DWORD>(audio.sample_count);
    info_.dwSampleSize = audio.block_align;
    info_.dwSuggestedBufferSize = convenientSamples * audio.block_align;
    WAVEFORMATEX wave{};
    wave.wFormatTag = audio.format_tag;
    wave.nChannels = audio.channels;
    wave.nSamplesPerSec = audio.sample_rate;
    wave.nAvgBytesPerSec = audio.sample_rate * audio.block_align;
    wave.nBlockAlign = audio.block_align;
    wave.wBitsPerSample = audio.bits_per_sample;
    format_ = BytesOf(wave);
  }

  const AVISTREAMINFOA& Info() const override { return info_; }
  const std::vector<BYTE>& Format() const override { return format_; }

  HRESULT Read(const ReadRequest& request, ReadResult* result) override {
    const uint64_t remaining = info_.dwLength - static_cast<uint64_t>(request.start);
    uint64_t count = request.samples == AVISTREAMREAD_CONVENIENT
                         ? convenientSamples_
                         : static_cast<uint64_t>(request.samples);
    if (request.samples == AVISTREAMREAD_CONVENIENT && request.buffer != nullptr)
      count = std::min<uint64_t>(count, static_cast<uint64_t>(request.bufferSize) / blockAlign_);
    count = std::min({count, remaining, kMaxLong / blockAlign_});
    result->bytes = static_cast<LONG>(count * blockAlign_);
    if (request.buffer == nullptr) {
      result->samples = static_cast<LONG>(count);
      return S_OK;
    }
    if (count == 0 || count * blockAlign_ > static_cast<uint64_t>(request.bufferSize))
      return AVIERR_BUFFERTOOSMALL;
    const int64_t n = script_->ReadAudio(static_cast<uint64_t>(request.start), count,
                                         request.buffer, static_cast<uint64_t>(request.bufferSize));
    if (n < 0 || static_cast<uint64_t>(n) > count)
      return AVIERR_FILEREAD;
    result->bytes = static_cast<LONG>(n * blockAlign_);
    result->samples = static_cast<LONG>(n);
    return S_OK;
  }

 private:
  std::shared_ptr<Script> script_;
  DWORD blockAlign_;
  DWORD convenientSamples_;
  AVISTREAMINFOA info_;
  std::vector<BYTE> format_;
};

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

HRESULT LoadScript(const char* path, std::shared_ptr<Script>* script) {
  const HMODULE module = FrameServerModule();
  if (module == nullptr) {
    std::fprintf(stderr, "vantrel: cannot open %s: the frame server %s is not installed\n", path,
                 kModuleName);
    return REGDB_E_CLASSNOTREG;
  }
  FrameServerApi api{};
  if (!LookupApi(module, &api) || api.abiVersion() != VFS_ABI_VERSION) {
    std::fprintf(stderr, "vantrel: cannot open %s: the frame server %s is not of version %d\n",
                 path, kModuleName, VFS_ABI_VERSION);
    return REGDB_E_CLASSNOTREG;
  }
  auto opened = std::make_shared<Script>(api);
  const int result = opened->Open(path);
  if (result != VFS_OK)
    return StatusOfOpen(result);
  *script = std::move(opened);
  return S_OK;
}

bool VideoUsable(const vfs_video_info& video) {
  return video.frame_size > 0 && video.frame_size <= kMaxLong && video.frame_count <= kMaxLong &&
         video.width <= kMaxLong && video.height <= kMaxLong;
}

bool AudioUsable(const vfs_audio_info& audio) {
  return audio.block_align > 0 && audio.sample_count <= kMaxLong &&
         uint64_t{audio.sample_rate} * audio.block_align <= 0xFFFFFFFFu;
}

// One video frame's worth of audio, or a fixed block when there is no video.
DWORD ConvenientSamples(const vfs_audio_info& audio, const vfs_video_info* video) {
  uint64_t samples = audio.sample_rate / kAudioBlocksPerSecond;
  if (video != nullptr && video->fps_numerator != 0) {
    const uint64_t numerator = uint64_t{audio.sample_rate} * video->fps_denominator;
    samples = (numerator + video->fps_numerator - 1) / video->fps_numerator;
  }
  return static_cast<DWORD>(std::clamp<uint64_t>(samples, 1, kMaxLong / audio.block_align));
}

}  // namespace

HRESULT OpenScript(const char* path, std::shared_ptr<FileSource>* file) {
  std::shared_ptr<Script> script;
  const HRESULT hr = LoadScript(path, &script);
  if (FAILED(hr))
    return hr;
  vfs_video_info video{};
  vfs_audio_info audio{};
  const bool hasVideo = script->VideoInfo(&video);
  const bool hasAudio = script->AudioInfo(&audio);
  if ((hasVideo && !VideoUsable(video)) || (hasAudio && !AudioUsable(audio))) {
    std::fprintf(stderr, "vantrel: cannot open %s: the frame server describes an unusable clip\n",
                 path);
    return AVIERR_BADFORMAT;
  }
  auto opened = std::make_shared<FileSource>();
  if (hasVideo)
    opened->streams.push_back(std::make_shared<ScriptVideoStream>(script, video));
  if (hasAudio) {
    const DWORD convenient = ConvenientSamples(audio, hasVideo ? &video : nullptr);
    opened->streams.push_back(std::make_shared<ScriptAudioStream>(script, audio, convenient));
  }
  *file = std::move(opened);
  return S_OK;
}

}  // namespace vfw
