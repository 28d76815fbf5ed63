#include "codecs/vc1/rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace vantrel::vc1 {

namespace {

// How much of a picture's complexity shows in its share of a second pass: 1 gives every
// picture the same quantiser, 0 the same size.
constexpr double kCompress = 0.6;
// I pictures are worth a finer quantiser: they are predicted from for a whole group.
constexpr double kIntraStepRatio = 0.75;
constexpr double kMinStep = 2;
constexpr double kMaxStep = 62;
// Beyond PQUANT 31 the ladder goes on in lambda: rung k multiplies the rate-distortion
// lambdas of P pictures by 2^k (and widens the dead zone of I pictures) and counts as a step
// of kMaxStep x 2^(k/2), as a lambda that grows with the square of the step would.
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
  drain_ = frameBits_;
  bufferBits_ = std::max(frameBits_ * 2, s_.bitRate * (s_.bufferMs / 1000.0));
  if (s_.rateMode == RateMode::kSecondPass && s_.peakBitRate > 0) {
    drain_ = static_cast<double>(s_.peakBitRate) / fps;
    bufferBits_ = std::max(drain_ * 2, s_.peakBitRate * (std::max(s_.peakBufferMs, 1) / 1000.0));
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
  return ParseStats(error);
}

bool RateControl::ParseStats(std::string* error) {
  std::istringstream in(s_.firstPassStats);
  std::string type;
  double step = 0;
  double bits = 0;
  while (in >> type >> step >> bits) {
    if ((type != "I" && type != "P") || step <= 0 || bits < 0)
      break;
    pass_.push_back({type == "I", std::max(1.0, bits * step)});
  }
  if (pass_.empty() || !in.eof()) {
    if (error)
      *error = "first-pass statistics unreadable";
    return false;
  }
  const double fps = static_cast<double>(s_.frameRateNum) / s_.frameRateDen;
  const double total = static_cast<double>(s_.bitRate) * pass_.size() / fps;
  double sum = 0;
  for (const PassFrame& f : pass_)
    sum += std::pow(f.complexity, kCompress);
  passScale_ = sum / total;
  return true;
}

Quantizer RateControl::FromStep(double step) const {
  step = std::clamp(step, kMinStep, kMaxStep);
  Quantizer best = QuantizerFromLadder(0, !s_.nonUniformQuantizer, allowHalf_);
  for (int rung = 0; rung < LadderSize(allowHalf_); ++rung) {
    const Quantizer q = QuantizerFromLadder(rung, !s_.nonUniformQuantizer, allowHalf_);
    if (std::fabs(Step(q) - step) < std::fabs(Step(best) - step))
      best = q;
  }
  return best;
}

double RateControl::BoostedStep(const Quantizer& q) const {
  return Step(q) * std::pow(2.0, boostRung_ / 2.0);
}

double RateControl::GroupBits(bool intra, const Quantizer& q) const {
  Quantizer b = q;
  b.index = std::min(31, q.index + bDelta_);
  b.half = false;
  const double anchor = intra ? model_[1] : model_[0] * AnchorDistance();
  return anchor / Step(q) + groupB_ * bModel_ / Step(b);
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
  // The rung whose group comes nearest the target, in octaves.
  const int rungs = LadderSize(allowHalf_);
  Quantizer q = QuantizerFromLadder(0, !s_.nonUniformQuantizer, allowHalf_);
  double bestMiss = 1e30;
  for (int rung = 0; rung < rungs; ++rung) {
    const Quantizer candidate = QuantizerFromLadder(rung, !s_.nonUniformQuantizer, allowHalf_);
    if (Step(candidate) < kMinStep)
      continue;
    const double miss = std::fabs(std::log2(GroupBits(intra, candidate) / target));
    if (miss < bestMiss) {
      bestMiss = miss;
      q = candidate;
    }
  }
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

const RateControl::PassFrame& RateControl::PassFrameNow() const {
  return pass_[std::min(static_cast<size_t>(frames_), pass_.size() - 1)];
}

double RateControl::PlannedStep(const PassFrame& f) const {
  double step = passScale_ * std::pow(f.complexity, 1 - kCompress);
  // Drift between plan and spending is corrected over the frames left.
  if (plannedBits_ > 0)
    step *= std::clamp(spentBits_ / plannedBits_, 0.5, 2.0);
  return step;
}

Quantizer RateControl::ChooseSecondPass(bool intra) {
  const PassFrame& f = PassFrameNow();
  double step = PlannedStep(f);
  if (intra && !f.intra)
    step *= kIntraStepRatio;
  plannedBits_ += f.complexity / std::max(step, kMinStep);
  return FromStep(step);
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
  Account(intra, q, bits);
}

void RateControl::UpdateBidirectional(const Quantizer& q, int64_t bits) {
  // The plan counts the B picture's frame too, or its bits would read as overspending.
  if (s_.rateMode == RateMode::kSecondPass) {
    const PassFrame& f = PassFrameNow();
    plannedBits_ += f.complexity / std::max(PlannedStep(f), kMinStep);
  }
  const double observed = std::max(1.0, static_cast<double>(bits) * BoostedStep(q));
  bModel_ = bLearned_ ? 0.6 * bModel_ + 0.4 * observed : observed;
  bLearned_ = true;
  Account(false, q, bits);
}

void RateControl::Account(bool intra, const Quantizer& q, int64_t bits) {
  fullness_ = std::max(0.0, fullness_ + static_cast<double>(bits) - drain_);
  spentBits_ += static_cast<double>(bits);
  ++frames_;
  if (s_.rateMode == RateMode::kFirstPass) {
    char line[64];
    std::snprintf(line, sizeof(line), "%s %d %lld\n", intra ? "I" : "P", q.acStep(),
                  static_cast<long long>(bits));
    stats_ += line;
  }
}

}  // namespace vantrel::vc1
