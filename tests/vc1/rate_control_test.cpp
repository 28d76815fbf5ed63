// The rate modes as a muxer sees them: packet sizes against the bit rate, the leaky bucket
// and the quality scale, and where key frames fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "codecs/vc1/encoder.h"
#include "tests/vc1/synthetic_video.h"

namespace {

using vantrel::vc1::Encoder;
using vantrel::vc1::Packet;
using vantrel::vc1::RateMode;
using vantrel::vc1::Settings;
using vantrel::vc1::Status;

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kFps = 10;

Settings Base(RateMode mode) {
  Settings s;
  s.width = kWidth;
  s.height = kHeight;
  s.frameRateNum = kFps;
  s.frameRateDen = 1;
  s.rateMode = mode;
  s.complexity = 0;
  return s;
}

struct EncodedRun {
  std::vector<Packet> packets;
  std::string stats;
};

// `cutAt` frames and later show another scene, and from `stillFrom` on the picture stands
// still. Without B pictures each frame gives its packet at once; with them packets come when
// their group is complete.
EncodedRun Encode(const Settings& s, int frames, int cutAt = -1, int stillFrom = -1) {
  std::string error;
  std::unique_ptr<Encoder> encoder = Encoder::Create(s, &error);
  EXPECT_TRUE(encoder) << error;
  EncodedRun run;
  if (!encoder)
    return run;
  auto drain = [&] {
    Packet p;
    while (encoder->ReceivePacket(&p) == Status::kOk)
      run.packets.push_back(std::move(p));
  };
  vc1test::SyntheticVideo video(s.width, s.height);
  for (int n = 0; n < frames; ++n) {
    const int shown = stillFrom >= 0 ? std::min(n, stillFrom) : n;
    const vantrel::vc1::FrameView frame = video.Frame(shown, cutAt >= 0 && n >= cutAt);
    EXPECT_EQ(encoder->SendFrame(&frame, n), Status::kOk);
    const size_t before = run.packets.size();
    drain();
    if (s.bFrames == 0) {
      EXPECT_EQ(run.packets.size(), before + 1) << "frame " << n;
    }
  }
  EXPECT_EQ(encoder->SendFrame(nullptr, 0), Status::kOk);
  drain();
  EXPECT_EQ(run.packets.size(), static_cast<size_t>(frames));
  Packet none;
  EXPECT_EQ(encoder->ReceivePacket(&none), Status::kEnd);
  run.stats = encoder->FirstPassStats();
  return run;
}

int64_t TotalBits(const EncodedRun& run) {
  int64_t bits = 0;
  for (const Packet& p : run.packets)
    bits += static_cast<int64_t>(p.data.size()) * 8;
  return bits;
}

double Rate(const EncodedRun& run) {
  return static_cast<double>(TotalBits(run)) * kFps / run.packets.size();
}

// The largest fill of a leaky bucket of `bufferBits` drained at `rate`, starting half full.
double PeakFill(const EncodedRun& run, double rate, double bufferBits) {
  double fill = bufferBits / 2;
  double peak = 0;
  for (const Packet& p : run.packets) {
    fill += static_cast<double>(p.data.size()) * 8;
    peak = std::max(peak, fill);
    fill = std::max(0.0, fill - rate / kFps);
  }
  return peak;
}

TEST(RateControl, CbrHoldsTheRateAndTheBucketOverTwentySeconds) {
  for (const int64_t rate : {100000, 300000}) {
    Settings s = Base(RateMode::kCbr);
    s.bitRate = rate;
    s.bufferMs = 2000;
    const EncodedRun run = Encode(s, 20 * kFps);
    EXPECT_NEAR(Rate(run), rate, rate * 0.05) << rate;
    EXPECT_LE(PeakFill(run, rate, rate * 2.0), rate * 2.0) << rate;
  }
}

// B pictures come out of their group's budget: with them the rate and the bucket hold as
// without, and each one stays at its anchor's quantiser plus the delta unless it had to go
// coarser to fit.
TEST(RateControl, CbrWithBPicturesHoldsTheRateAndTheBucket) {
  for (const int bFrames : {1, 3}) {
    Settings s = Base(RateMode::kCbr);
    // Below what the clip costs at the finest quantisers: the rate must be held, not capped.
    s.bitRate = 70000;
    s.bufferMs = 2000;
    s.bFrames = bFrames;
    s.bDeltaQp = 2;
    std::string error;
    std::unique_ptr<Encoder> encoder = Encoder::Create(s, &error);
    ASSERT_TRUE(encoder) << error;
    vc1test::SyntheticVideo video(s.width, s.height);
    EncodedRun run;
    auto drain = [&] {
      Packet p;
      while (encoder->ReceivePacket(&p) == Status::kOk)
        run.packets.push_back(std::move(p));
    };
    for (int n = 0; n < 20 * kFps; ++n) {
      const vantrel::vc1::FrameView frame = video.Frame(n, false);
      ASSERT_EQ(encoder->SendFrame(&frame, n), Status::kOk);
      drain();
    }
    ASSERT_EQ(encoder->SendFrame(nullptr, 0), Status::kOk);
    drain();
    ASSERT_EQ(run.packets.size(), static_cast<size_t>(20 * kFps));
    EXPECT_NEAR(Rate(run), s.bitRate, s.bitRate * 0.05) << bFrames;
    EXPECT_LE(PeakFill(run, s.bitRate, s.bitRate * 2.0), s.bitRate * 2.0) << bFrames;
    int anchor = 0;
    int bPictures = 0;
    for (const Packet& p : run.packets) {
      if (p.type != vantrel::vc1::PictureType::kBidirectional) {
        anchor = p.quantizer;
        continue;
      }
      ++bPictures;
      EXPECT_GE(p.quantizer, std::min(31, anchor + s.bDeltaQp)) << bFrames;
    }
    EXPECT_GT(bPictures, 0) << bFrames;
  }
}

// A rate at which even the coarsest quantiser overflows the bucket: the P pictures code the
// macroblocks that matter most instead of none, and the rate and the bucket still hold.
TEST(RateControl, CbrBelowTheCoarsestQuantiserStillCodesEveryPicture) {
  Settings s = Base(RateMode::kCbr);
  s.bitRate = 4000;
  s.bufferMs = 2000;
  const EncodedRun run = Encode(s, 20 * kFps);
  EXPECT_NEAR(Rate(run), s.bitRate, s.bitRate * 0.05);
  EXPECT_LE(PeakFill(run, s.bitRate, s.bitRate * 2.0), s.bitRate * 2.0);
  int frozen = 0;
  int coarsest = 0;
  for (const Packet& p : run.packets) {
    if (p.key)
      continue;
    frozen += p.stats.interMbs + p.stats.intraMbs == 0;
    coarsest += p.quantizer == 31;
  }
  EXPECT_GT(coarsest, 0) << "the rate is not low enough to test anything";
  EXPECT_LT(frozen, static_cast<int>(run.packets.size()) / 10);
}

TEST(RateControl, QualitySizeRisesWithQuality) {
  int64_t previous = 0;
  for (const int quality : {0, 25, 50, 75, 100}) {
    Settings s = Base(RateMode::kQuality);
    s.quality = quality;
    const int64_t bits = TotalBits(Encode(s, 8));
    EXPECT_GT(bits, previous) << "quality " << quality;
    previous = bits;
  }
}

// The most bits any run of `frames` consecutive packets carries.
int64_t FullestWindow(const EncodedRun& run, size_t frames) {
  int64_t sum = 0;
  int64_t fullest = 0;
  for (size_t i = 0; i < run.packets.size(); ++i) {
    sum += static_cast<int64_t>(run.packets[i].data.size()) * 8;
    if (i >= frames)
      sum -= static_cast<int64_t>(run.packets[i - frames].data.size()) * 8;
    fullest = std::max(fullest, sum);
  }
  return fullest;
}

struct TwoPassCase {
  const char* name;
  int bFrames;
  int dquantPictures;
};

class TwoPass : public ::testing::TestWithParam<TwoPassCase> {};

// B pictures and quantisers by macroblock change how a picture's bits follow its quantiser
// from the first pass to the second: the second still lands on the target, and under a peak
// no window of the peak buffer's length carries more than the peak allows (nor does the
// bucket of that size overflow).
TEST_P(TwoPass, ReachesTheTargetConstrainedOrNot) {
  const TwoPassCase& c = GetParam();
  Settings first = Base(RateMode::kFirstPass);
  first.quantizer = 6;
  first.bFrames = c.bFrames;
  first.dquantPictures = c.dquantPictures;
  const EncodedRun pass1 = Encode(first, 20 * kFps, 100);
  ASSERT_FALSE(pass1.stats.empty());
  for (const bool constrained : {false, true}) {
    Settings second = Base(RateMode::kSecondPass);
    second.bitRate = 150000;
    second.bFrames = c.bFrames;
    second.dquantPictures = c.dquantPictures;
    second.firstPassStats = pass1.stats;
    if (constrained) {
      second.peakBitRate = 250000;
      second.peakBufferMs = 1000;
      second.peakInEveryWindow = true;
    }
    const EncodedRun run = Encode(second, 20 * kFps, 100);
    EXPECT_NEAR(Rate(run), 150000, 150000 * 0.05) << "constrained " << constrained;
    if (constrained) {
      EXPECT_LE(PeakFill(run, 250000, 250000), 250000.0);
      EXPECT_LE(FullestWindow(run, kFps), 250000);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BAndDquant, TwoPass,
    ::testing::Values(
        TwoPassCase{"IP", 0, 0}, TwoPassCase{"B1", 1, 0}, TwoPassCase{"B3", 3, 0},
        TwoPassCase{"B7", 7, 0},
        TwoPassCase{"DquantIP", 0, vantrel::vc1::kDquantIntra | vantrel::vc1::kDquantInter},
        TwoPassCase{"DquantIP_B3", 3, vantrel::vc1::kDquantIntra | vantrel::vc1::kDquantInter},
        TwoPassCase{"DquantIPB_B1", 1,
                    vantrel::vc1::kDquantIntra | vantrel::vc1::kDquantInter |
                        vantrel::vc1::kDquantBidirectional}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Held { kNot, kPeak, kBucket };

struct HeldCase {
  const char* name;
  int bFrames;
  Held held;
  int64_t rate;
  int stillFrom;  // -1: the picture moves to the end
};

class HeldBack : public ::testing::TestWithParam<HeldCase> {};

// Targets that the second pass reaches only at the finest quantisers: a still end after a
// busy part that the peak or the bucket held below its share (the still P pictures have to
// take what the busy part could not), or a rate near what the clip costs at PQUANT 1. The
// peak, and CBR's bucket with room for the key frames, still hold.
TEST_P(HeldBack, SecondPassReachesTheTarget) {
  const HeldCase& c = GetParam();
  constexpr int kFrames = 20 * kFps;
  Settings first = Base(RateMode::kFirstPass);
  first.quantizer = 6;
  first.bFrames = c.bFrames;
  first.keyFrameInterval = 5 * kFps;
  const EncodedRun pass1 = Encode(first, kFrames, -1, c.stillFrom);
  ASSERT_FALSE(pass1.stats.empty());
  Settings second = Base(RateMode::kSecondPass);
  second.bitRate = c.rate;
  second.bFrames = c.bFrames;
  second.keyFrameInterval = 5 * kFps;
  second.firstPassStats = pass1.stats;
  int64_t peak = c.rate;
  if (c.held == Held::kPeak) {
    peak = c.rate * 3 / 2;
    second.peakBitRate = peak;
    second.peakBufferMs = 3000;
    second.peakInEveryWindow = true;
  } else if (c.held == Held::kBucket) {
    // CBR in two passes: the rate as the peak of a bucket of the buffer window.
    second.peakBitRate = c.rate;
    second.peakBufferMs = second.bufferMs;
  }
  const EncodedRun run = Encode(second, kFrames, -1, c.stillFrom);
  EXPECT_NEAR(Rate(run), c.rate, c.rate * 0.05);
  if (c.held == Held::kPeak) {
    EXPECT_LE(FullestWindow(run, 3 * kFps), 3 * peak);
  }
  if (c.held == Held::kBucket) {
    const double bucket = c.rate * second.bufferMs / 1000.0;
    EXPECT_LE(PeakFill(run, static_cast<double>(c.rate), bucket), bucket);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StillEndOrFinestQuantisers, HeldBack,
    ::testing::Values(HeldCase{"CbrStillEnd", 0, Held::kBucket, 20000, 12 * kFps},
                      HeldCase{"CbrB3StillEnd", 3, Held::kBucket, 20000, 12 * kFps},
                      HeldCase{"PeakB3StillEnd", 3, Held::kPeak, 15000, 12 * kFps},
                      HeldCase{"Finest", 0, Held::kNot, 300000, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RateControl, SecondPassRefusesUnreadableStatistics) {
  Settings s = Base(RateMode::kSecondPass);
  for (const char* stats : {"", "I 8 1000\nX 3 2\n", "garbage"}) {
    s.firstPassStats = stats;
    std::string error;
    EXPECT_EQ(Encoder::Create(s, &error), nullptr) << stats;
    EXPECT_FALSE(error.empty());
  }
}

TEST(RateControl, KeyFramesAtTheMaximumSpacingAndAtSceneChanges) {
  Settings s = Base(RateMode::kConstantQuantizer);
  s.keyFrameInterval = 10;
  const EncodedRun run = Encode(s, 30, 15);
  std::vector<int> keys;
  for (size_t i = 0; i < run.packets.size(); ++i) {
    if (run.packets[i].key)
      keys.push_back(static_cast<int>(i));
  }
  EXPECT_EQ(keys, (std::vector<int>{0, 10, 15, 25}));
}

TEST(Encoder, RefusesSettingsItCannotHonour) {
  const std::vector<std::function<void(Settings&)>> bad = {
      [](Settings& s) { s.width = 0; },
      [](Settings& s) { s.height = 5000; },
      [](Settings& s) { s.frameRateDen = 0; },
      [](Settings& s) { s.quantizer = 32; },
      [](Settings& s) { s.quality = 101; },
      [](Settings& s) { s.complexity = 6; },
      [](Settings& s) { s.rateMode = RateMode::kCbr, s.bitRate = 0; },
      [](Settings& s) { s.threads = 0; },
      [](Settings& s) { s.threads = 17; },
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    Settings s = Base(RateMode::kConstantQuantizer);
    bad[i](s);
    std::string error;
    EXPECT_EQ(Encoder::Create(s, &error), nullptr) << i;
    EXPECT_FALSE(error.empty()) << i;
  }
}

TEST(Encoder, SameStreamForAnyNumberOfThreads) {
  Settings s = Base(RateMode::kCbr);
  s.bitRate = 200000;
  s.complexity = 3;
  s.loopFilter = true;
  s.overlap = true;
  std::vector<std::vector<uint8_t>> reference;
  for (const int threads : {1, 2, 3, 4}) {
    s.threads = threads;
    const EncodedRun run = Encode(s, 12, 6);
    ASSERT_EQ(run.packets.size(), 12u);
    for (size_t i = 0; i < run.packets.size(); ++i) {
      if (threads == 1) {
        reference.push_back(run.packets[i].data);
      } else {
        EXPECT_EQ(run.packets[i].data, reference[i]) << threads << " threads, frame " << i;
      }
    }
  }
}

TEST(Encoder, SequenceHeaderOfTheMinimalMainProfile) {
  Settings s = Base(RateMode::kConstantQuantizer);
  s.frameRateNum = 2;
  s.bitRate = 32000;
  std::string error;
  const auto encoder = Encoder::Create(s, &error);
  ASSERT_TRUE(encoder) << error;
  EXPECT_EQ(encoder->SequenceHeader(), (std::array<uint8_t, 4>{0x40, 0x01, 0x00, 0x0D}));
}

}  // namespace
