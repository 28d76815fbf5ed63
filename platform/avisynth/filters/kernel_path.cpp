/*
 * Detects the fastest instruction path once, lowers it to what the VANTREL_KERNELS environment
 * variable asks for, and keeps the result in one shared atomic that the kernels read. Both the
 * variable and LimitKernelPath are capped at the detected path, so neither can raise it further.
 */
#include "platform/avisynth/filters/kernel_path.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace avs {

namespace {

KernelPath Detected() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    return KernelPath::kAvx2;
#endif
#if defined(__SSE2__)
  return KernelPath::kSse2;
#else
  return KernelPath::kScalar;
#endif
}

KernelPath Asked(KernelPath best) {
  const char* asked = std::getenv("VANTREL_KERNELS");
  if (asked == nullptr)
    return best;
  for (auto [name, path] :
       {std::pair{"scalar", KernelPath::kScalar}, std::pair{"sse2", KernelPath::kSse2},
        std::pair{"avx2", KernelPath::kAvx2}}) {
    if (std::strcmp(asked, name) == 0)
      return std::min(path, best);
  }
  return best;
}

std::atomic<KernelPath>& Current() {
  static std::atomic<KernelPath> current{Asked(BestKernelPath())};
  return current;
}

}  // namespace

KernelPath BestKernelPath() {
  static const KernelPath best = Detected();
  return best;
}

KernelPath CurrentKernelPath() {
  return Current().load(std::memory_order_relaxed);
}

void LimitKernelPath(KernelPath most) {
  // Replaces the earlier limit, the variable's included, so a higher `most` lifts it again.
  Current().store(std::min(most, BestKernelPath()), std::memory_order_relaxed);
}

}  // namespace avs
