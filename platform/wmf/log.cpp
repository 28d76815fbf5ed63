#include "platform/wmf/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace wmf {
namespace {

std::mutex g_logMutex;

// A rate-control warning can come with every frame: each message is shown a few times only.
constexpr int kRepeatsShown = 3;

// FFmpeg hands over parts of lines; one print state under a lock keeps lines whole, even with
// several encoding threads, and each line starts with the runtime's prefix.
void FfmpegLog(void* avcl, int level, const char* format, va_list args) {
  if (level > av_log_get_level())
    return;
  std::lock_guard lock(g_logMutex);
  static std::map<std::string, int> seen;
  static int printPrefix = 1;
  const bool lineStart = printPrefix != 0;
  int& count = seen[format];
  if (++count > kRepeatsShown) {
    if (count == kRepeatsShown + 1) {
      const std::string_view text(format);
      const int length = static_cast<int>(std::min<size_t>(text.find('\n'), 60));
      std::fprintf(stderr, "wmf: ffmpeg: (\"%.*s\" again: no longer shown)\n", length, format);
    }
    return;
  }
  char line[1024];
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
  std::fprintf(stderr, "%s%s", lineStart ? "wmf: ffmpeg: " : "", line);
}

}  // namespace

void InstallFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(FfmpegLog);
  });
}

void Note(const char* format, ...) {
  std::lock_guard lock(g_logMutex);
  std::fputs("wmf: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

const char* AvErrorText(int error, char (&buffer)[128]) {
  av_strerror(error, buffer, sizeof buffer);
  return buffer;
}

}  // namespace wmf
