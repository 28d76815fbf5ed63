#include "codecs/vc1/rate_control.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vantrel::vc1 {

namespace {

constexpr double kMinStep = 2;
// A B picture of a second pass gets at least this much of its share of the plan.
constexpr double kLeastBShare = 0.5;
// A second pass makes a P picture's step at most this much finer than the last one's.
constexpr double kMostFiner = 1.26;
// How many of the planned pictures after it a second pass leaves room for under a peak.
constexpr int kMostPeakLookahead = 250;
// A second pass aims a picture that the peak holds back at this much of the room left.
constexpr double kPeakMargin = 0.9;
// Beyond PQUANT 31 the ladder goes on in lambda: rung k multiplies the rate-distortion
// lambdas of P pictures by 2^k (and widens the dead zone of I pictures) and counts as a step
// of the coarsest step x 2^(k/2), as a lambda that grows with the square of the step would.
constexpr int kMaxBoostRung = 8;
// Bits x step of a B picture against a P picture, until B pictures are seen.
constexpr double kFirstBidirectionalRatio = 0.7;

double Step(const Quantizer& q) {
  return q.acStep();
}

}  // namespace

RateControl::RateControl(const Settings& settings)
    : s_(settings), allowHalf_(settings.halfStepQuantizer && !settings.nonUniformQuantizer) {
  const double fps = static_cast<double>(s_.frameRateNum) / s_.frameRateDen;
  frameBits_ = static_cast<double>(s_.bitRate) / fps;
  macroblocks_ = static_cast<double>((s_.width + 15) / 16) * ((s_.height + 15) / 16);
  drain_ = frameBits_;
  bufferBits_ = std::max(frameBits_ * 2, s_.bitRate * (s_.bufferMs / 1000.0));
  if (s_.rateMode == RateMode::kSecondPass && s_.peakBitRate > 0) {
    drain_ = static_cast<double>(s_.peakBitRate) / fps;
    bufferBits_ = std::max(drain_ * 2, s_.peakBitRate * (std::max(s_.peakBufferMs, 1) / 1000.0));
    const int frames = std::max(1, static_cast<int>(std::lround(s_.peakBufferMs * fps / 1000)));
    if (s_.peakInEveryWindow)
      peak_ = PeakWindow(frames, drain_ * frames);
  }
  // A first guess of bits x step per picture: a fairly detailed picture of this size.
  const double pixels = static_cast<double>(s_.width) * s_.height;
  // P pictures further apart (with B pictures between) differ more: the P model is of
  // neighbouring frames, and a group's anchor costs it times the square root of its distance.
  model_[0] = pixels * 0.6;
  model_[1] = pixels * 2.5;
  bModel_ = model_[0] * std::sqrt(1.0 + s_.bFrames) * kFirstBidirectionalRatio;
  fullness_ = bufferBits_ / 2;
}

bool RateControl::Start(std::string* error) {
  if (s_.rateMode != RateMode::kSecondPass)
    return true;
  const double fps = static_cast<double>(s_.frameRateNum) / s_.frameRateDen;
  if (!plan_.Read(s_.firstPassStats, frameBits_, fps)) {
    if (error)
      *error = "first-pass statistics unreadable";
    return false;
  }
  // The plan leaves a picture's worth of room in every window of the peak.
  if (peak_.Active())
    plan_.HoldUnder(peak_.Frames(), peak_.Limit() - drain_);
  return true;
}

double RateControl::BoostedStep(const Quantizer& q) const {
  return Step(q) * std::pow(2.0, boostRung_ / 2.0);
}

Quantizer RateControl::Rung(int rung) const {
  return QuantizerFromLadder(rung, !s_.nonUniformQuantizer, allowHalf_);
}

Quantizer RateControl::GroupB(const Quantizer& anchor) const {
  Quantizer b = anchor;
  b.index = std::min(31, anchor.index + bDelta_);
  b.half = false;
  return b;
}

int RateControl::NearestRung(const std::function<double(const Quantizer&)>& bits,
                             double target) const {
  // From the coarsest rung down, no finer rung counts as cheaper than a coarser one: what was
  // learned at one step may be stale at another, and a model that made a finer step look
  // cheaper would never try it. Below the target a tie goes to the finer rung.
  int best = LadderSize(allowHalf_) - 1;
  double bestMiss = 1e30;
  double least = 0;
  for (int rung = best; rung >= 0; --rung) {
    if (Step(Rung(rung)) < kMinStep)
      break;
    least = std::max(least, bits(Rung(rung)));
    const double miss = std::fabs(std::log2(least / target));
    if (miss < bestMiss || (miss == bestMiss && least < target)) {
      bestMiss = miss;
      best = rung;
    }
  }
  return best;
}

double RateControl::GroupBits(bool intra, const Quantizer& q) const {
  const double anchor = intra ? model_[1] : model_[0] * AnchorDistance();
  return anchor / Step(q) + groupB_ * bModel_ / Step(GroupB(q));
}

Quantizer RateControl::ChooseCbr(bool intra) {
  // Aim at the rate, corrected by a tenth of the bucket's distance from half full per frame;
  // an anchor's budget is that of its group, the B pictures after it included.
  const double frames = 1 + groupB_;
  const double correction = (bufferBits_ / 2 - fullness_) / 10;
  const double anchorShare = intra ? 3 : 1;
  double target = std::max(frameBits_ * 0.2 * frames,
                           frameBits_ * weight_ * (anchorShare + groupB_) + correction * frames);
  target = std::min(target, std::max(frameBits_ * 0.2, bufferBits_ - fullness_ + drain_) * 0.9 +
                                drain_ * groupB_);
  const int rungs = LadderSize(allowHalf_);
  const Quantizer q =
      Rung(NearestRung([&](const Quantizer& c) { return GroupBits(intra, c); }, target));
  if (!intra && LadderRung(q, allowHalf_) + 1 == rungs) {
    // Beyond the coarsest quantiser the anchor's lambda grows with what the group still misses.
    const double step = Step(q) * GroupBits(false, q) / target;
    if (step > Step(q)) {
      const int rung = static_cast<int>(std::lround(2 * std::log2(step / Step(q))));
      boostRung_ = std::clamp(rung, 0, kMaxBoostRung);
    }
  }
  return q;
}

double RateControl::PeakRoom(int pictures) const {
  if (s_.peakBitRate <= 0)
    return 1e30;
  // The bucket drains while the group's pictures go in, and under a peak no window may
  // overfill: the room of the next n pictures together.
  auto roomOf = [&](int n) {
    const double bucket = bufferBits_ - fullness_ + drain_ * (n - 1);
    return peak_.Active() ? std::min(bucket, peak_.Room(n)) : bucket;
  };
  double room = roomOf(pictures);
  // The pictures planned after these fill the same bucket and windows: room is left for their
  // shares (an I picture's above all), or it is gone before they come. The first ones after
  // this picture are the rest of the `pictures`. A plan is not held under a bucket alone: there
  // its P and B pictures count as taking at most what drains (the bucket holds them to that
  // when they come), its I pictures their shares.
  const int held = pictures - 1;
  const int frames = peak_.Active() ? peak_.Frames() : static_cast<int>(bufferBits_ / drain_);
  const std::vector<double> after =
      plan_.SharesAfter(time_, held + std::clamp(frames - pictures, 0, kMostPeakLookahead),
                        peak_.Active() ? 1e30 : drain_);
  double ahead = 0;
  for (size_t k = static_cast<size_t>(held); k < after.size(); ++k) {
    ahead += after[k];
    room = std::min(room, roomOf(static_cast<int>(k) + 2) - ahead);
  }
  return std::max(0.0, room);
}

Quantizer RateControl::ChooseSecondPass(bool intra) {
  // The anchor and its B pictures take the plan's share of all of them, corrected by what
  // the clip has spent so far against the plan.
  const PassType type = intra ? PassType::kIntra : PassType::kInter;
  const PassPlan::Share anchor = plan_.ShareOf(type, time_);
  std::vector<double> bComplexity;
  double target = anchor.bits;
  for (const int64_t pts : groupTimes_) {
    const PassPlan::Share b = plan_.ShareOf(PassType::kBidirectional, pts);
    bComplexity.push_back(b.complexity);
    target += b.bits;
  }
  const double correction = plan_.Correction();
  target *= correction;
  groupLeft_ = target;
  bLeft_ = groupB_;
  const double room = PeakRoom(1 + groupB_) * kPeakMargin;
  // The group's bits at an anchor quantiser and a lambda rung beyond the coarsest quantiser,
  // which counts as a step of 2^(rung/2) times it.
  auto boostedBits = [&](const Quantizer& q, int boost) {
    const double factor = std::pow(2.0, boost / 2.0);
    double bits = plan_.Expected(type, anchor.complexity, Step(q) * factor);
    for (const double c : bComplexity)
      bits += plan_.Expected(PassType::kBidirectional, c, Step(GroupB(q)) * factor);
    return bits;
  };
  auto groupBits = [&](const Quantizer& q) { return boostedBits(q, 0); };
  // The rung whose group comes nearest the target; coarser while the peak has no room for
  // the anchor (its B pictures may go coarser for theirs).
  const int rungs = LadderSize(allowHalf_);
  int best = NearestRung(groupBits, target);
  // A P picture much finer than its reference costs more than its record says (it refines
  // what the reference lacks): the step comes down gradually, but at least a rung at a time
  // (the finest rungs lie further apart than that), and faster for an anchor further from
  // its reference, which codes more of its own anyway.
  const double mostFiner = std::pow(kMostFiner, AnchorDistance());
  while (!intra && best + 1 < rungs && Step(Rung(best)) * mostFiner < referenceStep_ &&
         Step(Rung(best + 1)) < referenceStep_)
    ++best;
  // Refining costs more than any record of the first pass says (a still picture coded finer
  // than its reference codes every macroblock again): not while the clip is over its plan.
  while (!intra && correction < 1 && best + 1 < rungs && Step(Rung(best)) < referenceStep_)
    ++best;
  const double anchorRoom = PeakRoom(1) * kPeakMargin;
  while (best + 1 < rungs && plan_.Expected(type, anchor.complexity, Step(Rung(best))) > anchorRoom)
    ++best;
  const Quantizer q = Rung(best);
  // Beyond the coarsest quantiser a P picture's lambda rungs go on with the ladder, each with
  // the bits it was seen to take (a stronger lambda also leaves out blocks: the first rung
  // saves far more than the step it counts as).
  const double wanted = std::max(1.0, std::min(target, room));
  if (!intra && best + 1 == rungs) {
    double bestMiss = 1e30;
    for (int boost = 0; boost <= kMaxBoostRung; ++boost) {
      const double miss = std::fabs(std::log2(boostedBits(q, boost) / wanted));
      if (miss < bestMiss) {
        bestMiss = miss;
        boostRung_ = boost;
      }
    }
  }
  return q;
}

Quantizer RateControl::ChooseBidirectional(const Quantizer& floor) const {
  if (s_.rateMode != RateMode::kSecondPass)
    return floor;
  // What the group has left, shared by the B pictures still to code (never less than half the
  // plan's share of this one, so that one large anchor does not leave them nothing).
  const PassPlan::Share share = plan_.ShareOf(PassType::kBidirectional, time_);
  const double budget =
      std::min(std::max(groupLeft_ / std::max(1, bLeft_), share.bits * kLeastBShare),
               PeakRoom(1) * kPeakMargin);
  // As for the anchors, no finer quantiser counts as cheaper than a coarser one.
  Quantizer best = floor;
  double bestMiss = 1e30;
  double least = 0;
  for (int index = 31; index >= floor.index; --index) {
    Quantizer q = floor;
    q.index = index;
    least = std::max(least, plan_.Expected(PassType::kBidirectional, share.complexity, Step(q)));
    const double miss = std::fabs(std::log2(least / std::max(1.0, budget)));
    if (miss < bestMiss || (miss == bestMiss && least < budget)) {
      bestMiss = miss;
      best = q;
    }
  }
  return best;
}

Quantizer RateControl::Choose(bool intra) {
  boostRung_ = 0;
  Quantizer q;
  q.uniform = !s_.nonUniformQuantizer;
  switch (s_.rateMode) {
    case RateMode::kConstantQuantizer:
    case RateMode::kFirstPass:
      q.index = std::clamp(s_.quantizer, 1, 31);
      return q;
    case RateMode::kQuality: {
      const int rungs = LadderSize(allowHalf_);
      const int rung = static_cast<int>(std::lround((100 - s_.quality) * (rungs - 1) / 100.0));
      return QuantizerFromLadder(rung, q.uniform, allowHalf_);
    }
    case RateMode::kCbr:
      return ChooseCbr(intra);
    case RateMode::kSecondPass:
      return ChooseSecondPass(intra);
  }
  return q;
}

bool RateControl::Overflows(int64_t bits) const {
  const bool bucket =
      s_.rateMode == RateMode::kCbr || (s_.rateMode == RateMode::kSecondPass && s_.peakBitRate > 0);
  if (peak_.Active() && static_cast<double>(bits) > peak_.Room(1))
    return true;
  return bucket && fullness_ + static_cast<double>(bits) > bufferBits_;
}

bool RateControl::Coarser(Quantizer* q, bool allowHalf) {
  const int rung = LadderRung(*q, allowHalf);
  if (rung + 1 >= LadderSize(allowHalf))
    return false;
  *q = QuantizerFromLadder(rung + 1, q->uniform, allowHalf);
  return true;
}

bool RateControl::Stronger() {
  if (boostRung_ >= kMaxBoostRung)
    return false;
  ++boostRung_;
  return true;
}

void RateControl::Update(bool intra, const Quantizer& q, int64_t bits, bool learn) {
  const double observed =
      std::max(1.0, static_cast<double>(bits) * BoostedStep(q)) / (intra ? 1.0 : AnchorDistance());
  double& m = model_[intra ? 1 : 0];
  if (learn)
    m = frames_ == 0 || (intra && frames_ < 2) ? observed : 0.6 * m + 0.4 * observed;
  Account(intra ? PassType::kIntra : PassType::kInter, q, bits, learn);
}

void RateControl::UpdateBidirectional(const Quantizer& q, int64_t bits) {
  const double observed = std::max(1.0, static_cast<double>(bits) * BoostedStep(q));
  bModel_ = bLearned_ ? 0.6 * bModel_ + 0.4 * observed : observed;
  bLearned_ = true;
  Account(PassType::kBidirectional, q, bits, true);
}

void RateControl::Account(PassType type, const Quantizer& q, int64_t bits, bool learn) {
  fullness_ = std::max(0.0, fullness_ + static_cast<double>(bits) - drain_);
  if (peak_.Active())
    peak_.Add(bits);
  ++frames_;
  if (s_.rateMode == RateMode::kFirstPass)
    stats_ += PassPlan::Record(type, q.acStep(), bits, time_);
  if (s_.rateMode == RateMode::kSecondPass)
    plan_.Coded(type, time_, BoostedStep(q), bits, learn, boostRung_ == 0);
  // A picture that left nearly every macroblock as it was (a still scene) leaves the
  // reference at the step it had.
  if (type != PassType::kBidirectional && static_cast<double>(bits) >= macroblocks_)
    referenceStep_ = Step(q);
  groupLeft_ -= static_cast<double>(bits);
  bLeft_ -= type == PassType::kBidirectional;
}

}  // namespace vantrel::vc1
