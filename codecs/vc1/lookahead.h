// The decisions made from the frames ahead: where the next anchor falls, and whether it
// starts a new scene. A cheap estimate per frame (the sub-sampled luma's difference from the
// frame before, and its own activity) stands in for coding it.
#pragma once

#include <deque>

#include "codecs/vc1/frame_reorder.h"

namespace vantrel::vc1 {

struct GroupPlan {
  int bFrames = 0;   // B pictures before the anchor
  bool cut = false;  // the anchor is the first frame of a new scene
};

// `previous` is the frame shown before pending.front() (null at the start). With lookahead 0
// the group always has maxB B pictures (fewer at the end); otherwise it stops before a scene
// cut, which becomes the anchor, and holds fewer B pictures across fast motion.
GroupPlan PlanGroup(const std::deque<HeldFrame>& pending, const Picture* previous, int maxB,
                    int lookahead);

// How much the first `count` pending frames change against the frames before them, relative
// to all the pending frames (1 when they change as much as the average): CBR pictures get
// their share of the rate by it.
double GroupWeight(const std::deque<HeldFrame>& pending, const Picture& previous, int count);

}  // namespace vantrel::vc1
