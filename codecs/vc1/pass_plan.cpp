#include "codecs/vc1/pass_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <sstream>

namespace vantrel::vc1 {

namespace {

// How much of a picture's complexity shows in its share of a second pass: 1 gives every
// picture the same quantiser, 0 the same size.
constexpr double kCompress = 0.6;
// Bits x step of each type against a P picture's, for a type the first pass did not code.
constexpr double kTypicalComplexity[3] = {4.0, 1.0, 0.7};
// The spending error is made up over the pictures of the next few seconds (those left, near
// the end, but never fewer than a few, so that the last ones do not swing too far): their
// shares shrink to half at most, and grow at most by an average frame each or to double,
// whichever is more (a still end after a part the peak or the bucket held back takes many
// times its shares).
constexpr double kSpreadSeconds = 3;
constexpr double kLeastSpreadFrames = 4;
constexpr double kLeastCorrection = 0.5;
constexpr double kMostCorrection = 2;
// A type's stray at a step follows its pictures with this weight on the newest; the strays at
// the other steps follow the change with this power of it (a new scene changes them all).
constexpr double kStrayWeight = 0.3;
constexpr double kLevelWeight = 0.3;
constexpr double kMostLevelChange = 1.25;
// Moving shares off the windows over the peak takes a few rounds, the shares they give up
// filling other windows; a window this far over counts as held.
constexpr int kHoldRounds = 24;
constexpr double kHoldTolerance = 1.002;

const char kTypeLetters[3] = {'I', 'P', 'B'};

size_t Index(PassType type) {
  return static_cast<size_t>(type);
}

}  // namespace

std::string PassPlan::Record(PassType type, double step, int64_t bits, int64_t pts) {
  char line[96];
  std::snprintf(line, sizeof(line), "%c %g %lld %lld\n", kTypeLetters[Index(type)], step,
                static_cast<long long>(bits), static_cast<long long>(pts));
  return line;
}

bool PassPlan::Read(const std::string& records, double bitsPerFrame, double fps) {
  std::istringstream in(records);
  std::string letter;
  double step = 0;
  double bits = 0;
  long long pts = 0;
  double sums[3] = {};
  int counts[3] = {};
  while (in >> letter >> step >> bits >> pts) {
    const char* found = letter.size() == 1 ? std::find(kTypeLetters, kTypeLetters + 3, letter[0])
                                           : kTypeLetters + 3;
    if (found == kTypeLetters + 3 || step <= 0 || bits < 0)
      return false;
    const auto type = static_cast<PassType>(found - kTypeLetters);
    const double complexity = std::max(1.0, bits * step);
    byTime_.emplace(pts, entries_.size());
    entries_.push_back({type, complexity, 0});
    sums[Index(type)] += complexity;
    ++counts[Index(type)];
  }
  if (entries_.empty() || !in.eof())
    return false;
  for (size_t t = 0; t < 3; ++t)
    meanComplexity_[t] = counts[t] > 0 ? sums[t] / counts[t] : 0;
  bitsPerFrame_ = bitsPerFrame;
  spreadFrames_ = kSpreadSeconds * fps;
  total_ = bitsPerFrame * static_cast<double>(entries_.size());
  double sum = 0;
  for (const Entry& e : entries_)
    sum += std::pow(e.complexity, kCompress);
  scale_ = sum / total_;
  for (Entry& e : entries_)
    e.bits = BitsFor(e.complexity);
  return true;
}

namespace {

// Per picture, the least of `factors` over the `frames` windows that hold it: the windows
// ending at it and at the frames - 1 pictures after it.
std::vector<double> LeastOverWindows(const std::vector<double>& factors, size_t frames) {
  std::vector<double> least(factors.size());
  std::deque<size_t> rising;  // indexes whose factors rise from the front
  size_t next = 0;
  for (size_t i = 0; i < factors.size(); ++i) {
    for (; next < factors.size() && next < i + frames; ++next) {
      while (!rising.empty() && factors[rising.back()] >= factors[next])
        rising.pop_back();
      rising.push_back(next);
    }
    while (rising.front() < i)
      rising.pop_front();
    least[i] = factors[rising.front()];
  }
  return least;
}

}  // namespace

void PassPlan::HoldUnder(int frames, double limit) {
  const size_t n = entries_.size();
  const size_t length = static_cast<size_t>(std::max(1, frames));
  for (int round = 0; round < kHoldRounds; ++round) {
    // Each window's factor down to the limit, and whether any needs one.
    std::vector<double> factors(n);
    double sum = 0;
    bool over = false;
    for (size_t j = 0; j < n; ++j) {
      sum += entries_[j].bits;
      if (j >= length)
        sum -= entries_[j - length].bits;
      factors[j] = std::min(1.0, limit / sum);
      over = over || sum > limit * kHoldTolerance;
    }
    if (!over)
      return;
    const std::vector<double> least = LeastOverWindows(factors, length);
    double given = 0;
    double free = 0;
    for (size_t i = 0; i < n; ++i) {
      given += entries_[i].bits * (1 - least[i]);
      entries_[i].bits *= least[i];
      if (least[i] >= 1)
        free += entries_[i].bits;
    }
    if (free <= 0)
      return;
    const double raise = (free + given) / free;
    for (size_t i = 0; i < n; ++i) {
      if (least[i] >= 1)
        entries_[i].bits *= raise;
    }
  }
}

const PassPlan::Entry* PassPlan::Find(int64_t pts) const {
  const auto it = byTime_.find(pts);
  return it == byTime_.end() ? nullptr : &entries_[it->second];
}

double PassPlan::Converted(const Entry& entry, PassType type) const {
  if (entry.type == type)
    return entry.complexity;
  const double from = meanComplexity_[Index(entry.type)];
  const double to = meanComplexity_[Index(type)];
  if (from > 0 && to > 0)
    return entry.complexity * to / from;
  return entry.complexity * kTypicalComplexity[Index(type)] / kTypicalComplexity[Index(entry.type)];
}

double PassPlan::BitsFor(double complexity) const {
  return std::pow(complexity, kCompress) / scale_;
}

PassPlan::Share PassPlan::ShareOf(PassType type, int64_t pts) const {
  if (const Entry* entry = Find(pts)) {
    // A picture coded as another type than in the first pass keeps its share's ratio to
    // what its complexity alone would give it.
    const double complexity = Converted(*entry, type);
    return {complexity, entry->bits * BitsFor(complexity) / BitsFor(entry->complexity)};
  }
  // A frame the first pass did not see (it stopped early) counts as an average one.
  double complexity = 0;
  for (size_t t = 0; t < 3 && complexity == 0; ++t) {
    if (meanComplexity_[t] > 0)
      complexity = Converted({static_cast<PassType>(t), meanComplexity_[t], 0}, type);
  }
  return {complexity, BitsFor(complexity)};
}

bool PassPlan::IntraOrUnseen(int64_t pts) const {
  const Entry* entry = Find(pts);
  return !entry || entry->type == PassType::kIntra;
}

std::vector<double> PassPlan::SharesAfter(int64_t pts, int count, double mostInter) const {
  std::vector<double> shares;
  const auto it = byTime_.find(pts);
  if (it == byTime_.end())
    return shares;
  for (size_t i = it->second + 1; i < entries_.size() && shares.size() < static_cast<size_t>(count);
       ++i) {
    const Entry& e = entries_[i];
    shares.push_back(e.type == PassType::kIntra ? e.bits : std::min(e.bits, mostInter));
  }
  return shares;
}

double PassPlan::Correction() const {
  // The error is made up by the shares of the pictures of the next seconds, not by frames of
  // the average rate: where they are cheap (a still end) each has to go further.
  const size_t left = entries_.size() - std::min(coded_, entries_.size());
  const size_t spread = static_cast<size_t>(
      std::max(kLeastSpreadFrames, std::min(static_cast<double>(left), spreadFrames_)));
  double ahead = 0;
  for (size_t i = coded_; i < coded_ + spread; ++i)
    ahead += i < entries_.size() ? entries_[i].bits : bitsPerFrame_;
  const double most =
      std::max(kMostCorrection, 1 + bitsPerFrame_ * static_cast<double>(spread) / ahead);
  return std::clamp(1 + (planned_ - spent_) / ahead, kLeastCorrection, most);
}

int PassPlan::Bucket(double step) {
  return std::clamp(static_cast<int>(std::lround(4 * std::log2(std::max(step, 1.0)))), 0,
                    kBuckets - 1);
}

double PassPlan::Stray(PassType type, int bucket) const {
  const bool* learned = learned_[Index(type)];
  const double* stray = stray_[Index(type)];
  if (learned[bucket])
    return stray[bucket];
  int below = bucket - 1;
  while (below >= 0 && !learned[below])
    --below;
  int above = bucket + 1;
  while (above < kBuckets && !learned[above])
    ++above;
  const bool hasBelow = below >= 0;
  const bool hasAbove = above < kBuckets;
  if (hasBelow && hasAbove) {
    // Between two known steps, log-linear in the step.
    const double t = static_cast<double>(bucket - below) / (above - below);
    return std::exp2((1 - t) * std::log2(stray[below]) + t * std::log2(stray[above]));
  }
  if (hasBelow)
    return stray[below];
  return hasAbove ? stray[above] : 1.0;
}

double PassPlan::Expected(PassType type, double complexity, double step) const {
  return Stray(type, Bucket(step)) * complexity / step;
}

void PassPlan::Coded(PassType type, int64_t pts, double step, int64_t bits, bool learn,
                     bool everyStep) {
  const Share share = ShareOf(type, pts);
  ++coded_;
  planned_ += share.bits;
  spent_ += static_cast<double>(bits);
  if (!learn)
    return;
  const double observed = std::max(1.0, static_cast<double>(bits)) * step / share.complexity;
  const int bucket = Bucket(step);
  const double change = std::clamp(std::pow(observed / Stray(type, bucket), kLevelWeight),
                                   1 / kMostLevelChange, kMostLevelChange);
  for (int b = 0; b < kBuckets && everyStep; ++b)
    stray_[Index(type)][b] *= b == bucket ? 1.0 : change;
  double& stray = stray_[Index(type)][bucket];
  bool& learned = learned_[Index(type)][bucket];
  stray = learned ? (1 - kStrayWeight) * stray + kStrayWeight * observed : observed;
  learned = true;
}

}  // namespace vantrel::vc1
