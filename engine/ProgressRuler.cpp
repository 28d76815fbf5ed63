/*
 * Shows the progress of a pass on standard output in one of two ways, chosen when the ruler is
 * constructed. Advance either adds marks that stay on the line or hands over to WriteLine, which
 * rewrites the line from the start. Times are measured from construction, so a ruler is made when
 * its pass begins.
 */
#include "engine/ProgressRuler.h"

#include <unistd.h>

#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string DurationText(double seconds) {
  // Rounding comes before the split, so 3599.6 becomes 3600 and reads "1:00:00", not "59:60".
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

// The label's pointer is kept, not a copy, so the text must outlive the ruler.
ProgressRuler::ProgressRuler(const char* label)
    : label_(label), terminal_(isatty(STDOUT_FILENO) == 1) {
  if (!terminal_)
    std::printf("            0%%--------20%%-------40%%-------60%%-------80%%-------100%%\n");
  std::printf("%s", label);
  std::fflush(stdout);
}

void ProgressRuler::Advance(QWORD done, QWORD total, QWORD frames) {
  if (total == 0)
    return;
  if (terminal_) {
    WriteLine(done, total, frames);
    return;
  }
  const QWORD percent = done * 100 / total;
  bool marked = false;
  // Catches up on all steps passed since the last call: at 5 percent the marks for 0, 2 and 4 are
  // written and nextStep_ becomes 6.
  while (nextStep_ <= percent && nextStep_ <= 100) {
    std::putchar('*');
    nextStep_ += 2;
    marked = true;
  }
  if (marked)
    std::fflush(stdout);
}

void ProgressRuler::WriteLine(QWORD done, QWORD total, QWORD frames) {
  const Clock::time_point now = Clock::now();
  // A few lines a second are enough to read; the last one always shows.
  if (done < total && now - lastLine_ < std::chrono::milliseconds(200))
    return;
  lastLine_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double share = static_cast<double>(done) / static_cast<double>(total);
  std::printf("\r%s%3d%%", label_, static_cast<int>(share * 100));
  if (frames > 0 && elapsed > 0)
    std::printf("  %6.1f fps", static_cast<double>(frames) / elapsed);
  // Assumes a steady pace: 30 seconds for a quarter give 30 × 0.75 ÷ 0.25 = 90, shown as "1:30
  // left".
  if (share > 0 && elapsed >= 1) {
    std::printf("  %s left  ", DurationText(elapsed * (1 - share) / share).c_str());
  }
  std::fflush(stdout);
}

void ProgressRuler::Finish() {
  std::printf("\n");
  std::fflush(stdout);
}
