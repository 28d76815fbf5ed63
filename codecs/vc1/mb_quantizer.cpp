/*
 * Chooses how the quantiser varies over one picture's macroblocks and codes that choice.
 * PlanDquant prices candidate plans in bits, as signalling plus a penalty where a macroblock's
 * step misses the wanted one, keeps the cheapest and fills each macroblock's index from it.
 * WriteVopDquant writes the plan itself and WriteMquant what a single macroblock adds; both need
 * the plan the indices were filled from, as they code differences from its pq. MbQuantizer turns
 * an index into the quantiser to use.
 */
#include "codecs/vc1/mb_quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vantrel::vc1 {

namespace {

// What following the wanted step is worth: bits per octave that a macroblock's step misses.
constexpr double kMismatchBits = 16;
constexpr int kMaxIndex = 31;
constexpr int kShortDiffs = 7;  // PQDIFF 0-6 and MQDIFF 0-6; 7 escapes to a 5-bit value
// The least share of coded macroblocks that MQDIFF is priced at. The share is that of the
// picture before, and a plan whose escapes make macroblocks dear to code leaves fewer coded:
// priced at that share, the next plan would take still more escapes.
constexpr double kLeastCodedShare = 0.25;

bool OnEdges(int edges, int mbX, int mbY, int mbWidth, int mbHeight) {
  return ((edges & kEdgeLeft) && mbX == 0) || ((edges & kEdgeTop) && mbY == 0) ||
         ((edges & kEdgeRight) && mbX == mbWidth - 1) ||
         ((edges & kEdgeBottom) && mbY == mbHeight - 1);
}

// PQDIFF counts from PQUANT + 1.
int AltBits(int pq, int alt) {
  // With pq 8, alternatives 9 to 15 give 0 to 6 and take 3 bits; 7 and 16 fall outside and take
  // the escape, 3 + 5 bits.
  const int diff = alt - pq - 1;
  return diff >= 0 && diff < kShortDiffs ? 3 : 8;
}

// MQDIFF counts from PQUANT itself.
int MqBits(int pq, int mquant) {
  // With pq 8, indices 8 to 14 are short; anything finer than the picture's index takes 8 bits.
  const int diff = mquant - pq;
  return diff >= 0 && diff < kShortDiffs ? 3 : 8;
}

// Keeps a reference to the wanted steps, so that vector must outlive the planner. It holds one
// entry per macroblock, row by row, in octaves from the picture's step; 0 asks for no change.
class Planner {
 public:
  Planner(const std::vector<float>& wanted, int mbWidth, int mbHeight, const Quantizer& picture,
          double codedShare)
      : wanted_(wanted),
        width_(mbWidth),
        height_(mbHeight),
        picture_(picture),
        share_(std::max(codedShare, kLeastCodedShare)) {
    const double logStep = std::log2(static_cast<double>(picture.acStep()));
    // Index m has a step of 2m: against a picture step of 8, index 8 lies log2(16) - 3 = 1 octave
    // above.
    for (int m = 1; m <= kMaxIndex; ++m)
      offsets_[m] = std::log2(2.0 * m) - logStep;
    for (size_t i = 0; i < wanted_.size(); ++i)
      noneCost_ += Miss(i, 0);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const int all = kEdgeLeft | kEdgeTop | kEdgeRight | kEdgeBottom;
        if (OnEdges(all, x, y, width_, height_))
          border_.push_back({x, y});
      }
    }
  }

  // Octaves between the step of index m (without HALFQP) and the picture's.
  double Offset(int m) const { return offsets_[m]; }
  // Too coarse and too fine cost alike: an offset of 1 where 0.25 is wanted misses by 0.75
  // octaves, 12 bits.
  double Miss(size_t i, double offset) const {
    return kMismatchBits * std::fabs(offset - wanted_[i]);
  }

  double NoneCost() const { return noneCost_; }

  double EdgeCost(int edges, int alt) const {
    const double offset = Offset(alt);
    // Only the macroblocks on the chosen edges differ from the cost without a plan.
    double cost = 5 + AltBits(picture_.index, alt) + noneCost_;
    // A corner macroblock is listed once, so it is counted once even when both its edges are
    // chosen.
    for (const auto& [x, y] : border_) {
      if (!OnEdges(edges, x, y, width_, height_))
        continue;
      const size_t i = static_cast<size_t>(y) * width_ + x;
      cost += Miss(i, offset) - Miss(i, 0);
    }
    return cost;
  }

  double BilevelCost(int alt) const {
    const double offset = Offset(alt);
    // The 4 bits are the active flag, the two-bit profile and the bilevel flag. Each macroblock
    // then takes the nearer of the two steps and pays for one bit, weighted by the coded share.
    double cost = 4 + AltBits(picture_.index, alt);
    for (size_t i = 0; i < wanted_.size(); ++i)
      cost += std::min(Miss(i, 0), Miss(i, offset)) + share_;
    return cost;
  }

  // The best index of one macroblock under MQDIFF, and its cost.
  double PerMbChoice(size_t i, int* best) const {
    double bestCost = 1e30;
    for (int m = 1; m <= kMaxIndex; ++m) {
      // A closer index can lose to one with a short code: at a share of 0.25 the escape's 5 extra
      // bits weigh 1.25. Equal costs keep the lower index.
      const double cost = Miss(i, Offset(m)) + share_ * MqBits(picture_.index, m);
      if (cost < bestCost) {
        bestCost = cost;
        *best = m;
      }
    }
    return bestCost;
  }

  double PerMbCost() const {
    double cost = 4;
    for (size_t i = 0; i < wanted_.size(); ++i) {
      int m = 0;
      cost += PerMbChoice(i, &m);
    }
    return cost;
  }

  // Must repeat the choices the cost methods priced, or the plan picked would not be the one
  // applied. A bilevel tie stays at the picture's index.
  void Fill(const DquantPlan& plan, std::vector<uint8_t>* mquant) const {
    mquant->assign(wanted_.size(), static_cast<uint8_t>(picture_.index));
    if (!plan.active)
      return;
    const double altOffset = plan.altIndex > 0 ? Offset(plan.altIndex) : 0;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const size_t i = static_cast<size_t>(y) * width_ + x;
        int m = picture_.index;
        if (plan.PerMb())
          PerMbChoice(i, &m);
        else if (plan.bilevel)
          m = Miss(i, altOffset) < Miss(i, 0) ? plan.altIndex : picture_.index;
        else if (OnEdges(plan.Edges(), x, y, width_, height_))
          m = plan.altIndex;
        (*mquant)[i] = static_cast<uint8_t>(m);
      }
    }
  }

 private:
  const std::vector<float>& wanted_;
  int width_;
  int height_;
  Quantizer picture_;
  double share_;
  double offsets_[kMaxIndex + 1] = {};
  double noneCost_ = 0;
  std::vector<std::pair<int, int>> border_;  // the macroblocks on any picture edge
};

}  // namespace

int DquantPlan::Edges() const {
  switch (profile) {
    case DquantProfile::kFourEdges:
      return kEdgeLeft | kEdgeTop | kEdgeRight | kEdgeBottom;
    case DquantProfile::kDoubleEdge:
      // The modulus wraps the pair of adjacent bits round: codes 0 to 3 give 3, 6, 12 and 24 % 15
      // = 9.
      return (3 << edgeCode) % 15;
    case DquantProfile::kSingleEdge:
      return 1 << edgeCode;
    case DquantProfile::kAllMbs:
      return 0;
  }
  return 0;
}

void WriteVopDquant(BitWriter& out, const DquantPlan& plan) {
  out.PutBit(plan.active);
  if (!plan.active)
    return;
  out.Put(static_cast<uint32_t>(plan.profile), 2);
  if (plan.profile == DquantProfile::kSingleEdge || plan.profile == DquantProfile::kDoubleEdge)
    out.Put(static_cast<uint32_t>(plan.edgeCode), 2);
  if (plan.profile == DquantProfile::kAllMbs) {
    out.PutBit(plan.bilevel);
    // No alternative index follows here, since each macroblock sends its own.
    if (!plan.bilevel)
      return;
  }
  const int diff = plan.altIndex - plan.pq - 1;
  if (diff >= 0 && diff < kShortDiffs) {
    out.Put(static_cast<uint32_t>(diff), 3);
  } else {
    out.Put(7, 3);
    out.Put(static_cast<uint32_t>(plan.altIndex), 5);
  }
}

void WriteMquant(BitWriter& out, const DquantPlan& plan, int mquant) {
  // With the edge profiles a macroblock's position already settles its index, so nothing is sent.
  if (!plan.active || plan.profile != DquantProfile::kAllMbs)
    return;
  if (plan.bilevel) {
    out.PutBit(mquant == plan.altIndex);
    return;
  }
  const int diff = mquant - plan.pq;
  if (diff >= 0 && diff < kShortDiffs) {
    out.Put(static_cast<uint32_t>(diff), 3);
  } else {
    out.Put(7, 3);
    out.Put(static_cast<uint32_t>(mquant), 5);
  }
}

Quantizer MbQuantizer(const DquantPlan& plan, const Quantizer& picture, int mquant) {
  // An unchanged index keeps the picture's half step, except under per-macroblock choice, where
  // the index sent stands for the plain step even when it equals the picture's.
  if (!plan.PerMb() && mquant == picture.index)
    return picture;
  Quantizer q = picture;
  q.index = mquant;
  q.half = false;
  return q;
}

DquantPlan PlanDquant(const std::vector<float>& wanted, int mbWidth, int mbHeight,
                      const Quantizer& picture, double codedShare, std::vector<uint8_t>* mquant) {
  const Planner planner(wanted, mbWidth, mbHeight, picture, codedShare);
  DquantPlan best;
  best.pq = picture.index;
  double bestCost = planner.NoneCost();
  auto consider = [&](double cost, DquantPlan plan) {
    // Strictly cheaper, so a tie keeps the earlier candidate, and no plan at all wins over one
    // that gains nothing.
    if (cost < bestCost) {
      bestCost = cost;
      best = plan;
    }
  };
  DquantPlan plan;
  plan.active = true;
  plan.pq = picture.index;
  for (int alt = 1; alt <= kMaxIndex; ++alt) {
    if (alt == picture.index)
      continue;
    plan.altIndex = alt;
    plan.bilevel = false;
    plan.profile = DquantProfile::kFourEdges;
    consider(planner.EdgeCost(plan.Edges(), alt), plan);
    for (const DquantProfile profile : {DquantProfile::kDoubleEdge, DquantProfile::kSingleEdge}) {
      plan.profile = profile;
      for (int code = 0; code < 4; ++code) {
        plan.edgeCode = code;
        consider(planner.EdgeCost(plan.Edges(), alt), plan);
      }
    }
    // Clears the code left by the edge loop, which this profile does not send.
    plan.edgeCode = 0;
    plan.profile = DquantProfile::kAllMbs;
    plan.bilevel = true;
    consider(planner.BilevelCost(alt), plan);
  }
  // The profile is still the all-macroblocks one from the loop; dropping the bilevel flag makes
  // this the plan with a free index per macroblock.
  plan.altIndex = 0;
  plan.bilevel = false;
  consider(planner.PerMbCost(), plan);
  planner.Fill(best, mquant);
  return best;
}

}  // namespace vantrel::vc1
