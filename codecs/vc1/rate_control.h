// Picture quantisers for the rate modes: constant quantiser, quality, CBR with a leaky
// bucket, and two passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

class RateControl {
 public:
  explicit RateControl(const Settings& settings);
  // `complexity` is the analysis's cost estimate of the picture (sum of absolute residuals).
  Quantizer Choose(bool intra, double complexity);
  void Update(bool intra, double complexity, const Quantizer& q, int64_t bits);
  std::string Stats() const;

 private:
  Settings settings_;
  std::vector<std::string> statsLines_;
};

}  // namespace vantrel::vc1
