#include "codecs/vc1/activity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "codecs/vc1/reuse.h"

namespace vantrel::vc1 {

namespace {

double BlockVariance(const Plane& plane, int x, int y) {
  int sum = 0;
  int squares = 0;
  for (int r = 0; r < 8; ++r) {
    const uint8_t* row = plane.Row(y + r) + x;
    for (int c = 0; c < 8; ++c) {
      sum += row[c];
      squares += row[c] * row[c];
    }
  }
  return (squares - sum * sum / 64.0) / 64.0;
}

double Activity(const Plane& luma, int mbX, int mbY) {
  double least = 1e9;
  for (int k = 0; k < 4; ++k)
    least = std::min(least, BlockVariance(luma, mbX * 16 + (k & 1) * 8, mbY * 16 + (k >> 1) * 8));
  return 1 + least;
}

// Coding noise hides in dark and in bright areas, flat or not.
bool MidTone(const Plane& luma, int mbX, int mbY) {
  int sum = 0;
  for (int r = 0; r < 16; ++r) {
    const uint8_t* row = luma.Row(mbY * 16 + r) + mbX * 16;
    for (int c = 0; c < 16; ++c)
      sum += row[c];
  }
  return sum >= 48 * 256 && sum <= 224 * 256;
}

// log2 of the normalised activity below which the conservative form makes a macroblock finer.
constexpr double kFlat = -0.8;
// And the activity (1 + the least block variance) below which a block looks flat at all: film
// grain or sensor noise of a standard deviation of 5 is not flat.
constexpr double kFlatActivity = 26;

// Octaves of step per octave of normalised activity, and the largest offset.
struct Shape {
  double gain;
  double limit;
};

Shape ShapeOf(DquantStrength strength) {
  switch (strength) {
    case DquantStrength::kConservative:
      return {0.35, 0.35};
    case DquantStrength::kWeak:
      return {0.5, 0.5};
    case DquantStrength::kMedium:
      return {0.8, 0.8};
    case DquantStrength::kStrong:
      return {1.2, 1.2};
  }
  return {0, 0};
}

// The shift of the offsets that keeps the picture's bits at PQUANT near those without them.
// A macroblock's bits are taken to fall as the inverse of its step and to grow with the
// square root of its activity: busy macroblocks, which the offsets make coarser, carry most of
// the bits, so a plain mean of the offsets would make the whole picture coarser.
double BitCentre(const std::vector<double>& offsets, const std::vector<double>& activity,
                 double limit) {
  // The clamp to the largest offset moves the balance: a few rounds find the shift with it.
  double shift = 0;
  for (int round = 0; round < 4; ++round) {
    double plain = 0;
    double shifted = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
      const double weight = std::sqrt(activity[i]);
      plain += weight;
      shifted += weight * std::exp2(-std::clamp(offsets[i] - shift, -limit, limit));
    }
    shift += std::log2(plain / shifted);
  }
  return shift;
}

}  // namespace

std::vector<float> WantedStepOffsets(const Picture& source, int mbWidth, int mbHeight,
                                     DquantStrength strength) {
  const size_t count = static_cast<size_t>(mbWidth) * mbHeight;
  std::vector<double> activity(count);
  std::vector<bool> midTone(count);
  double mean = 0;
  for (int y = 0; y < mbHeight; ++y) {
    for (int x = 0; x < mbWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * mbWidth + x;
      activity[i] = Activity(source.planes[0], x, y);
      midTone[i] = MidTone(source.planes[0], x, y);
      mean += activity[i];
    }
  }
  mean /= static_cast<double>(count);
  // The normalised activity of MPEG's test model 5, between 1/2 and 2.
  const Shape shape = ShapeOf(strength);
  std::vector<double> offsets(count);
  for (size_t i = 0; i < count; ++i)
    offsets[i] = shape.gain * std::log2((2 * activity[i] + mean) / (activity[i] + 2 * mean));
  const double centre = BitCentre(offsets, activity, shape.limit);
  const bool conservative = strength == DquantStrength::kConservative;
  std::vector<float> wanted(count);
  for (size_t i = 0; i < count; ++i) {
    // The conservative form leaves all but the flat macroblocks of mid tones (a normalised
    // activity near its floor of 1/2, and little variance even then) at the picture's quantiser.
    const bool flat = offsets[i] < kFlat * shape.gain && activity[i] < kFlatActivity && midTone[i];
    const double centred = conservative ? (flat ? -shape.limit : 0.0) : offsets[i] - centre;
    wanted[i] = static_cast<float>(std::clamp(centred, -shape.limit, shape.limit));
  }
  return wanted;
}

bool DquantFor(const Settings& s, int pictureType, DquantStrength* strength) {
  if (s.dquantPictures & pictureType) {
    *strength = s.dquantStrength;
    return true;
  }
  *strength = DquantStrength::kConservative;
  return s.perceptual && (pictureType & (kDquantInter | kDquantBidirectional)) != 0;
}

bool SequenceHasDquant(const Settings& s) {
  DquantStrength strength;
  const bool intra = s.profile == Profile::kAdvanced && DquantFor(s, kDquantIntra, &strength);
  return intra || DquantFor(s, kDquantInter, &strength) ||
         DquantFor(s, kDquantBidirectional, &strength);
}

void PlanMbQuantizers(Context& ctx, const Quantizer& q, int pictureType) {
  DquantStrength strength;
  // Main-profile I pictures have no VOPDQUANT: every macroblock is at PQUANT.
  const bool intra = pictureType == kDquantIntra;
  if (!DquantFor(ctx.settings, pictureType, &strength) ||
      (intra && ctx.settings.profile != Profile::kAdvanced)) {
    ctx.dquant = DquantPlan{};
    ctx.dquant.pq = q.index;
    ctx.mbQuant.assign(static_cast<size_t>(ctx.mbWidth) * ctx.mbHeight,
                       static_cast<uint8_t>(q.index));
    return;
  }
  std::vector<float> wanted = WantedStepOffsets(ctx.source, ctx.mbWidth, ctx.mbHeight, strength);
  // The encoder's own strength in P pictures also makes new content coarser, which no later
  // picture reuses (the perceptual option alone keeps to the flat areas).
  if (pictureType == kDquantInter && (ctx.settings.dquantPictures & kDquantInter) &&
      strength == DquantStrength::kConservative) {
    const std::vector<float> reuse =
        ReuseStepOffsets(ctx.source, ctx.reference, ctx.mbWidth, ctx.mbHeight, q.acStep());
    for (size_t i = 0; i < wanted.size(); ++i)
      wanted[i] += reuse[i];
  }
  // Every macroblock of an I picture carries its quantiser.
  const double share = intra                                 ? 1.0
                       : pictureType == kDquantBidirectional ? ctx.codedShareB
                                                             : ctx.codedShare;
  ctx.dquant = PlanDquant(wanted, ctx.mbWidth, ctx.mbHeight, q, share, &ctx.mbQuant);
}

}  // namespace vantrel::vc1
