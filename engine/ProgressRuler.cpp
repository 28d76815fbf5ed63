#include "engine/ProgressRuler.h"

#include <cstdio>

ProgressRuler::ProgressRuler(const char* label) {
  std::printf("            0%%--------20%%-------40%%-------60%%-------80%%-------100%%\n");
  std::printf("%s", label);
  std::fflush(stdout);
}

void ProgressRuler::Advance(QWORD done, QWORD total) {
  if (total == 0)
    return;
  const QWORD percent = done * 100 / total;
  bool marked = false;
  while (nextStep_ <= percent && nextStep_ <= 100) {
    std::putchar('*');
    nextStep_ += 2;
    marked = true;
  }
  if (marked)
    std::fflush(stdout);
}

void ProgressRuler::Finish() {
  std::printf("\n");
  std::fflush(stdout);
}
