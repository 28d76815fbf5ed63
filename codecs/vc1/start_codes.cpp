#include "codecs/vc1/start_codes.h"

namespace vantrel::vc1 {

namespace {
constexpr uint8_t kEmulationPrevention = 0x03;
}

void AppendUnit(std::vector<uint8_t>& out, StartCode code, const std::vector<uint8_t>& payload) {
  out.reserve(out.size() + 4 + payload.size() + payload.size() / 64);
  out.insert(out.end(), {0x00, 0x00, 0x01, static_cast<uint8_t>(code)});
  int zeros = 0;
  for (uint8_t byte : payload) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(kEmulationPrevention);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  // A unit ending in zero would run into the zeros of the next start code.
  if (!payload.empty() && payload.back() == 0)
    out.push_back(kEmulationPrevention);
}

}  // namespace vantrel::vc1
