#include "codecs/vc1/sequence_header.h"

#include <algorithm>

#include "codecs/vc1/activity.h"
#include "codecs/vc1/range_reduction.h"

namespace vantrel::vc1 {

uint32_t FrameRateHint(const Settings& s) {
  const int fps = s.frameRateDen > 0 ? s.frameRateNum / s.frameRateDen : 0;
  return static_cast<uint32_t>(std::clamp((fps - 2) / 4, 0, 7));
}

uint32_t BitRateHint(const Settings& s) {
  const int64_t kbps = s.bitRate / 1000;
  return static_cast<uint32_t>(std::clamp<int64_t>((kbps - 32) / 64, 0, 31));
}

std::array<uint8_t, 4> SequenceHeader(const Settings& s) {
  const uint32_t frameRateHint = FrameRateHint(s);
  const uint32_t bitRateHint = BitRateHint(s);
  const uint32_t quantizerMode = s.nonUniformQuantizer ? 2 : 3;  // non-uniform / uniform
  uint32_t v = 0;
  v |= 1u << 30;  // Main profile
  v |= frameRateHint << 25;
  v |= bitRateHint << 20;
  v |= (s.loopFilter ? 1u : 0u) << 19;
  v |= 1u << 16;  // the VC-1 transforms, not the older WMV ones
  v |= (s.fastChromaMc ? 1u : 0u) << 15;
  v |= (s.mvRange > 0 ? 1u : 0u) << 14;
  v |= (SequenceHasDquant(s) ? 1u : 0u) << 12;  // DQUANT = 1: VOPDQUANT in P and B pictures
  v |= (s.variableTransform ? 1u : 0u) << 11;
  v |= (s.overlap ? 1u : 0u) << 9;
  v |= (RangeReductionAllowed(s) ? 1u : 0u) << 7;  // RANGERED: a RANGEREDFRM bit per picture
  v |= static_cast<uint32_t>(std::clamp(s.bFrames, 0, 7)) << 4;  // MAXBFRAMES
  v |= quantizerMode << 2;
  v |= 1u;  // the current rules for 4MV prediction and sub-block patterns
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

}  // namespace vantrel::vc1
