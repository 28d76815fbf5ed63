// A stand-in frame server module for the tests of the script route: it serves what a small text
// script describes (see fake_frame_server_content.h). Setting VANTREL_FAKE_ABI makes it answer
// another interface version.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/avisynth/frame_server.h"
#include "tests/vfw/fake_frame_server_content.h"

// Answers the frame server interface from a parsed text description. Opening turns the
// description's lines into a vfs_script holding the video and audio records; later calls copy
// those records out or compute each byte from its position alone. vfs_open and vfs_open_text
// differ only in how they find the description and both finish in OpenDescription. The handle is
// allocated on the heap and belongs to the caller until vfs_close. Failures that go through Fail
// leave their text in a per-thread string for vfs_last_error, while the argument checks return
// without touching it.
struct vfs_script {
  bool hasVideo = false;
  bool hasAudio = false;
  bool failReads = false;
  std::string path;
  vfs_video_info video{};
  vfs_audio_info audio{};
};

namespace {

// Initial-exec: the sanitizers mis-read the dynamic TLS of loaded modules at exit.
__attribute__((tls_model("initial-exec"))) thread_local std::string lastError;

int Fail(int result, const std::string& message) {
  lastError = message;
  std::fprintf(stderr, "%s\n", message.c_str());
  return result;
}

// Packs the characters with the first in the lowest byte, so "YUY2" becomes 0x32595559. Text of
// another length, such as the "0" used for RGB, gives 0.
uint32_t FourCC(const std::string& text) {
  if (text.size() != 4)
    return 0;
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

// Lines of an unknown kind are skipped, and a repeated "video" or "audio" line overwrites the
// earlier one. *script is set only on success; both callers have nulled it beforehand.
int OpenDescription(std::istream& in, const char* path, vfs_script** script) {
  auto opened = new vfs_script;
  opened->path = path;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "video") {
      std::string fourcc;
      // frame_size is taken as written, not worked out from the dimensions, so a description can
      // also announce frames of 0 bytes.
      words >> opened->video.width >> opened->video.height >> fourcc >> opened->video.bit_count >>
          opened->video.fps_numerator >> opened->video.fps_denominator >>
          opened->video.frame_count >> opened->video.frame_size;
      opened->video.fourcc = FourCC(fourcc);
      opened->hasVideo = true;
    } else if (kind == "audio") {
      words >> opened->audio.sample_rate >> opened->audio.channels >>
          opened->audio.bits_per_sample >> opened->audio.format_tag >> opened->audio.sample_count;
      // Two channels of 16 bits give 4 bytes a sample; a description with 0 channels gives 0.
      opened->audio.block_align =
          static_cast<uint16_t>(opened->audio.channels * opened->audio.bits_per_sample / 8);
      opened->hasAudio = true;
    } else if (kind == "fail_reads") {
      opened->failReads = true;
    } else if (kind == "fail") {
      // A bare "fail" line keeps this default, because the extraction finds nothing left to read
      // and leaves the value alone.
      int result = VFS_E_SCRIPT;
      words >> result;
      // The handle has not reached the caller yet, so nobody else could free it.
      delete opened;
      return Fail(result, std::string("Script error: fake failure\n(") + path + ", line 1)");
    }
  }
  *script = opened;
  lastError.clear();
  return VFS_OK;
}

}  // namespace

extern "C" {

int vfs_abi_version(void) {
  // Read on every call, so a test can change the version between two opens in one process.
  const char* forced = std::getenv("VANTREL_FAKE_ABI");
  return forced != nullptr ? std::atoi(forced) : VFS_ABI_VERSION;
}

int vfs_open(const char* path, vfs_script** script) {
  if (script == nullptr || path == nullptr)
    return VFS_E_ARGUMENT;
  *script = nullptr;
  std::ifstream in(path);
  if (!in)
    return Fail(VFS_E_OPEN, std::string("cannot read ") + path);
  return OpenDescription(in, path, script);
}

// Text names the file it describes: "DirectShowSource("""path""")" opens that file as a
// description; the name is the only input file.
int vfs_open_text(const char* text, const char* name, vfs_script** script) {
  if (script == nullptr || text == nullptr || name == nullptr)
    return VFS_E_ARGUMENT;
  *script = nullptr;
  const std::string line = text;
  // The first and last triple quotes bound the path. In DirectShowSource("""/a/b.mkv""") they are
  // at 17 and 28, so 8 characters are taken from 20. A single triple quote makes both searches
  // agree and is refused.
  const size_t open = line.find("\"\"\"");
  const size_t close = line.rfind("\"\"\"");
  if (open == std::string::npos || close <= open)
    return Fail(VFS_E_SCRIPT, "Script error: no file named");
  std::ifstream in(line.substr(open + 3, close - open - 3));
  if (!in)
    return Fail(VFS_E_SOURCE, std::string("DirectShowSource: cannot read ") + name);
  return OpenDescription(in, name, script);
}

const char* vfs_last_error(void) {
  // Points into the calling thread's string, so that thread's next failure or successful open can
  // change the text.
  return lastError.c_str();
}

void vfs_close(vfs_script* script) {
  delete script;
}

int vfs_video_info_get(vfs_script* script, vfs_video_info* info) {
  if (script == nullptr || info == nullptr || !script->hasVideo)
    return 0;
  *info = script->video;
  return 1;
}

int vfs_audio_info_get(vfs_script* script, vfs_audio_info* info) {
  if (script == nullptr || info == nullptr || !script->hasAudio)
    return 0;
  *info = script->audio;
  return 1;
}

int64_t vfs_read_frame(vfs_script* script, uint32_t n, void* buffer, uint64_t buffer_size) {
  if (script == nullptr || buffer == nullptr || !script->hasVideo)
    return -1;
  if (script->failReads)
    return Fail(-1, "fake source failure");
  // Past the last frame is an empty read (0), kept apart from the -1 of a failure.
  if (n >= script->video.frame_count)
    return 0;
  if (buffer_size < script->video.frame_size)
    return Fail(-1, "buffer too small");
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint64_t i = 0; i < script->video.frame_size; ++i)
    out[i] = fake_frame_server::FrameByte(n, i);
  return script->video.frame_size;
}

int64_t vfs_read_audio(vfs_script* script, uint64_t start, uint64_t count, void* buffer,
                       uint64_t buffer_size) {
  if (script == nullptr || buffer == nullptr || !script->hasAudio)
    return -1;
  if (script->failReads)
    return Fail(-1, "fake source failure");
  const uint64_t total = script->audio.sample_count;
  // Testing start first keeps total - start from wrapping. With 4000 samples, start 3900 and count
  // 500 give 100.
  const uint64_t n = start >= total ? 0 : std::min(count, total - start);
  const uint64_t align = script->audio.block_align;
  if (n * align > buffer_size)
    return Fail(-1, "buffer too small");
  auto* out = static_cast<uint8_t*>(buffer);
  // The byte's offset in the whole stream decides its value, so the data is the same however the
  // reads are split.
  for (uint64_t i = 0; i < n * align; ++i)
    out[i] = fake_frame_server::AudioByte(start * align + i);
  // Counts samples, whereas vfs_read_frame returns bytes.
  return static_cast<int64_t>(n);
}

const char* vfs_input_file(vfs_script* script, uint32_t index) {
  // The string belongs to the handle and is gone after vfs_close.
  return script != nullptr && index == 0 ? script->path.c_str() : nullptr;
}

}  // extern "C"
