// How many of the B pictures a group may hold pay for themselves: a cheap trial of the group
// at half size, coded as P pictures one after the other and as an anchor with B pictures
// before it, each block costed by its best match (or its own detail where no match is better).
#pragma once

#include <deque>

#include "codecs/vc1/frame_reorder.h"
#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

// The number of B pictures, up to maxB, that the frames after `previous` are best coded with:
// 0 where P pictures one frame apart cost about what the anchor further away and its B
// pictures would. pending needs maxB + 1 frames at least.
int PayingBFrames(const std::deque<HeldFrame>& pending, const Picture& previous, int maxB);

}  // namespace vantrel::vc1
