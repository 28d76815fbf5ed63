// Picture quantisers for the rate modes: constant quantiser, quality, CBR held within a leaky
// bucket of the buffer window, and a second pass planned from first-pass statistics.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codecs/vc1/pass_plan.h"
#include "codecs/vc1/peak_window.h"
#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

class RateControl {
 public:
  explicit RateControl(const Settings& settings);

  // False, with the reason, for first-pass statistics that cannot be read.
  bool Start(std::string* error);
  Quantizer Choose(bool intra);
  // From the frames ahead: the next CBR pictures aim at `weight` times their share of the rate.
  void SetWeight(double weight) { weight_ = weight; }
  // The next anchor is followed by B pictures shown at `bTimes`, at its index plus `bDelta`:
  // their expected bits come out of the same budget, so the anchor's quantiser is chosen for
  // the group.
  void SetGroup(const std::vector<int64_t>& bTimes, int bDelta) {
    groupTimes_ = bTimes;
    groupB_ = static_cast<int>(bTimes.size());
    bDelta_ = bDelta;
  }
  // The picture coded next is shown at `pts`.
  void SetTime(int64_t pts) { time_ = pts; }
  // A B picture's quantiser: `floor` (its anchor's plus the delta), or in a second pass coarser
  // where its group's budget asks for it.
  Quantizer ChooseBidirectional(const Quantizer& floor) const;
  // Whether the picture coded next may become an I picture at a scene change. A second pass
  // follows the first: a P picture there that costs like an I picture after a coarse one, or
  // after one the peak left without macroblocks, is no new scene.
  bool MayCutScene() const {
    return s_.rateMode != RateMode::kSecondPass || plan_.IntraOrUnseen(time_);
  }
  // A picture of `bits` that would overflow the buffer: try again with a coarser quantiser
  // while there is one.
  bool Overflows(int64_t bits) const;
  static bool Coarser(Quantizer* q, bool allowHalf);
  // A B picture: its bits count against the buffer and the plan (as a P picture of the first
  // pass), but they say nothing of what the anchors will cost.
  void UpdateBidirectional(const Quantizer& q, int64_t bits);
  // The lambda multiplier of the picture chosen last: 1, or beyond the coarsest quantiser a
  // power of two.
  int LambdaBoost() const { return 1 << boostRung_; }
  // After Coarser: a picture that still overflows tries the next boost while there is one.
  bool Stronger();
  // learn = false for a picture whose size says nothing of the source (all skipped).
  void Update(bool intra, const Quantizer& q, int64_t bits, bool learn = true);
  std::string Stats() const { return stats_; }
  int64_t BufferFullness() const { return static_cast<int64_t>(fullness_); }

 private:
  double BoostedStep(const Quantizer& q) const;
  Quantizer Rung(int rung) const;
  // The quantiser of the B pictures of a group whose anchor has `anchor`.
  Quantizer GroupB(const Quantizer& anchor) const;
  // The ladder's rung at which `bits` comes nearest the target, in octaves.
  int NearestRung(const std::function<double(const Quantizer&)>& bits, double target) const;
  Quantizer ChooseCbr(bool intra);
  double GroupBits(bool intra, const Quantizer& q) const;
  // How much more than a P picture of the frame before the anchor of the group costs.
  double AnchorDistance() const { return std::sqrt(1.0 + groupB_); }
  Quantizer ChooseSecondPass(bool intra);
  // Second pass: the bits the next `pictures` pictures may take together under the peak.
  double PeakRoom(int pictures) const;
  void Account(PassType type, const Quantizer& q, int64_t bits, bool learn);

  Settings s_;
  bool allowHalf_;
  double frameBits_;   // bits per frame at the target rate
  double bufferBits_;  // leaky bucket size
  double drain_;       // bits leaving the bucket per frame
  double fullness_ = 0;
  double weight_ = 1;
  double model_[2];  // bits x step, by picture type (P, I)
  int64_t frames_ = 0;
  std::string stats_;
  PassPlan plan_;
  PeakWindow peak_;
  int64_t time_ = 0;
  std::vector<int64_t> groupTimes_;
  double macroblocks_ = 0;    // of a frame
  double referenceStep_ = 0;  // the step of the anchor that last coded its macroblocks
  double groupLeft_ = 0;      // second pass: what the group of the last anchor has left
  int bLeft_ = 0;             // and its B pictures not yet coded
  int boostRung_ = 0;
  int groupB_ = 0;
  int bDelta_ = 0;
  double bModel_;  // bits x step of B pictures
  bool bLearned_ = false;
};

}  // namespace vantrel::vc1
