/*
 * Works out how many samples a read may return and whether the buffer can hold them.
 */
#include "platform/vfw/stream_source.h"

#include <algorithm>
#include <limits>

namespace vfw {

HRESULT PlanSampleRead(const ReadRequest& request, uint64_t remaining, uint64_t convenient,
                       DWORD sampleBytes, ReadResult* result, uint64_t* count) {
  constexpr uint64_t kMaxLong = std::numeric_limits<LONG>::max();
  const bool isConvenient = request.samples == AVISTREAMREAD_CONVENIENT;
  uint64_t n = isConvenient ? convenient : static_cast<uint64_t>(request.samples);
  // Only a convenient read shrinks to the buffer: 10 bytes at 4 a sample give 2.
  if (isConvenient && request.buffer != nullptr)
    n = std::min<uint64_t>(n, static_cast<uint64_t>(request.bufferSize) / sampleBytes);
  // Keeps the byte count within a LONG: 4-byte samples stop at 536870911, or 2147483644 bytes.
  n = std::min({n, remaining, kMaxLong / sampleBytes});
  *count = n;
  result->bytes = static_cast<LONG>(n * sampleBytes);
  if (request.buffer == nullptr) {
    result->samples = static_cast<LONG>(n);
    return S_FALSE;
  }
  if (n == 0 || n * sampleBytes > static_cast<uint64_t>(request.bufferSize))
    return AVIERR_BUFFERTOOSMALL;
  return S_OK;
}

}  // namespace vfw
