// What the processor the encoder runs on offers beyond the SSE2 baseline, asked once.
#pragma once

namespace vantrel::vc1 {

#if defined(__x86_64__)
inline bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

}  // namespace vantrel::vc1
