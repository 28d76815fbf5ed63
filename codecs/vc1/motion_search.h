// Motion search of one block: integer search from a few candidates, then half- and
// quarter-pel refinement on the real interpolation, costed by distortion plus MV bits.
#pragma once

#include "codecs/vc1/entropy.h"
#include "codecs/vc1/motion_comp.h"
#include "codecs/vc1/mv_prediction.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

struct SearchParams {
  int radius = 32;  // pixels around the candidates
  bool quarterPel = true;
  bool fractional = true;  // false: integer MVs only
  LumaFilter filter = LumaFilter::kBicubic;
  bool rnd = false;
  int lambda = 4;  // distortion units per MV bit
  int complexity = 3;
  MatchMethod match = MatchMethod::kSad;  // adaptive: SAD for whole pixels, Hadamard after
  // The chroma planes, when the match of 16x16 blocks at fractional positions includes them.
  const Plane* sourceChroma[2] = {};
  const Plane* refChroma[2] = {};
  bool fastUvMc = false;
  MvRange range;
  int mvTable = 0;
  // Fractional MVs too stay off the positions left of or above the picture that a decoder
  // clamps: Advanced-profile decoders clamp one pixel further out than Main-profile ones.
  bool unclampedEdges = false;
  bool adaptiveRadius = false;  // 1MV macroblocks: `radius` widened or narrowed per macroblock
  // Every quarter-pel neighbour of the half-pel best matched at any complexity (otherwise only
  // five of the eight up to the default complexity).
  bool everyQuarterPel = false;
};

struct Motion {
  int mvx = 0;  // quarter pel
  int mvy = 0;
  int cost = 0;
  int distortion = 0;
};

struct MvCandidate {
  int x;
  int y;
};

// The block of `size` at (x, y) of `source` against `ref`.
Motion SearchMotion(const Plane& source, const Plane& ref, int x, int y, int size,
                    const MvPredictor& pred, const MvCandidate* candidates, int count,
                    const SearchParams& params);

}  // namespace vantrel::vc1
