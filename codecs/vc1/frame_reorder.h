// What the encoder holds while it codes frames out of presentation order: the frames not yet
// planned, the pictures planned in decode order, and the anchor the B pictures predict from.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "codecs/vc1/b_macroblock.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/quantizer.h"

namespace vantrel::vc1 {

struct HeldFrame {
  Picture picture;
  int64_t pts = 0;
};

struct CodingJob {
  HeldFrame frame;
  bool anchor = true;
  bool intra = false;  // anchors: an I picture
  int num = 1;         // B pictures: num/den of the way between their anchors
  int den = 2;
};

struct FrameReorder {
  std::deque<HeldFrame> pending;  // presentation order, not yet planned
  std::deque<CodingJob> jobs;     // decode order
  Picture past;                   // the anchor before the last one coded
  std::vector<BMv> anchorMvs;     // the last anchor's, for direct MVs
  Quantizer anchorQuantizer;
  std::deque<int64_t> arrivals;  // presentation times not yet used as decode times
  int64_t packets = 0;
  bool lastWasB = false;
  int anchorLambdaBoost = 1;  // the last anchor's lambda multiplier
  // The frame of the last anchor planned: the next group's B pictures are tried against it
  // (its source, not its reconstruction, so that both passes of an encode plan alike).
  Picture anchorSource;
};

}  // namespace vantrel::vc1
