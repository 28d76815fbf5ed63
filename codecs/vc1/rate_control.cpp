#include "codecs/vc1/rate_control.h"

#include <algorithm>

namespace vantrel::vc1 {

RateControl::RateControl(const Settings& settings) : settings_(settings) {}

Quantizer RateControl::Choose(bool /*intra*/, double /*complexity*/) {
  Quantizer q;
  q.index = std::clamp(settings_.quantizer, 1, 31);
  q.uniform = !settings_.nonUniformQuantizer;
  return q;
}

void RateControl::Update(bool, double, const Quantizer&, int64_t) {}

std::string RateControl::Stats() const {
  return {};
}

}  // namespace vantrel::vc1
