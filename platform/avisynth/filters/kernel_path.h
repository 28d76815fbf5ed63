// Which vector instructions the pixel kernels use. Every path gives the same bytes; the fastest
// one the processor runs is used unless a slower one is asked for (the checksum test runs each
// in turn; VANTREL_KERNELS=scalar, sse2 or avx2 does the same for a measurement).
#pragma once

namespace avs {

enum class KernelPath { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The fastest path this build and processor run.
KernelPath BestKernelPath();
// The path the kernels take now: the best, or the limit when that is lower.
KernelPath CurrentKernelPath();
// Makes `most` the fastest path the kernels take from now on.
void LimitKernelPath(KernelPath most);

inline bool UseSse2() {
  return CurrentKernelPath() >= KernelPath::kSse2;
}
inline bool UseAvx2() {
  return CurrentKernelPath() >= KernelPath::kAvx2;
}

}  // namespace avs
