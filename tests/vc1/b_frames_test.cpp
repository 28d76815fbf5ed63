// Streams with B pictures: every picture FFmpeg's decoder puts out, in presentation order, must
// be the encoder's reconstruction of that frame, with and without the decoder's bit-exact
// flag; the packets carry decode and presentation times a muxer can use.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "codecs/vc1/encoder.h"
#include "tests/vc1/decoder_oracle.h"
#include "tests/vc1/synthetic_video.h"

namespace {

using vantrel::vc1::Encoder;
using vantrel::vc1::MotionPrecision;
using vantrel::vc1::Packet;
using vantrel::vc1::PictureType;
using vantrel::vc1::Settings;
using vantrel::vc1::Status;

struct Case {
  const char* name;
  int width;
  int height;
  int frames;
  std::function<void(Settings&)> tune;
  int cutAt = -1;         // frames from here on show another scene
  int panX = 5;           // background motion, quarter pixels a frame
  double minPsnr = 26.0;  // a lower bound on every reconstruction's luma PSNR
  int flatEdges = 0;      // picture edges whose outermost macroblocks are flat
  // Quantisers by macroblock in B pictures: the DQPROFILE (4 for the two-level form) some B
  // picture must use, -1 for any.
  int dquantProfile = -1;
  bool woven = false;    // interlaced source: the two fields show different moments
  int wovenFrom = -1;    // ... from this frame on
  int flashAt = -1;      // a woven frame whose bottom field flashes near white
  int renewedNoise = 0;  // a square of this size at (48, 48) with noise of its own in every frame
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

struct EncodedRun {
  std::vector<Packet> packets;  // decode order, data dropped
  std::set<int64_t> keyPts;
  int picturesOut = 0;
  int bMacroblocks[4] = {};   // direct, forward, backward, interpolated
  int bRequantized = 0;       // macroblocks of B pictures off their picture's quantiser
  int anchorRequantized = 0;  // the same of P pictures
  std::set<int> bDquantProfiles;
  int fieldMvMbs = 0;  // of interlaced P anchors
  int bPictures = 0;
  int bFieldPairs = 0;  // B pictures coded as two B fields
  int bFourMvMbs = 0;
  int intraSecondFields = 0;  // B frames whose second field is a BI field
};

void Count(const Packet& packet, EncodedRun* run) {
  if (packet.key)
    run->keyPts.insert(packet.pts);
  for (int m = 0; m < 4; ++m)
    run->bMacroblocks[m] += packet.stats.bModes[m];
  run->fieldMvMbs += packet.stats.fieldMvMbs;
  if (packet.type == PictureType::kInter)
    run->anchorRequantized += packet.stats.requantizedMbs;
  if (packet.type == PictureType::kBidirectional) {
    ++run->bPictures;
    run->bFieldPairs += packet.stats.fieldPair;
    run->bFourMvMbs += packet.stats.fourMvMbs;
    run->intraSecondFields += packet.stats.intraSecondField;
    run->bRequantized += packet.stats.requantizedMbs;
    if (packet.stats.dquantProfile >= 0)
      run->bDquantProfiles.insert(packet.stats.dquantBilevel ? 4 : packet.stats.dquantProfile);
  }
}

// Encodes the case's clip, checking every packet with both decoders as it comes.
void EncodeAndCheck(const Case& c, EncodedRun* run) {
  Settings settings;
  settings.width = c.width;
  settings.height = c.height;
  c.tune(settings);
  std::string error;
  std::unique_ptr<Encoder> encoder = Encoder::Create(settings, &error);
  ASSERT_TRUE(encoder) << error;
  const std::vector<uint8_t> privateData = encoder->CodecPrivateData();
  const vc1test::OracleCodec codec = settings.profile == vantrel::vc1::Profile::kAdvanced
                                         ? vc1test::OracleCodec::kVc1
                                         : vc1test::OracleCodec::kWmv3;
  vc1test::DecoderOracle exact(privateData, codec, c.width, c.height, true);
  vc1test::DecoderOracle fast(privateData, codec, c.width, c.height, false);
  ASSERT_EQ(exact.InitError(), "");
  ASSERT_EQ(fast.InitError(), "");
  vc1test::SyntheticVideo video(c.width, c.height, c.panX);
  vc1test::SyntheticVideo shown(c.width, c.height, c.panX);
  video.FlattenEdges(c.flatEdges);
  shown.FlattenEdges(c.flatEdges);
  video.RenewNoise(48, 48, c.renewedNoise);
  shown.RenewNoise(48, 48, c.renewedNoise);
  vc1test::WovenVideo wovenVideo(c.width, c.height);
  vc1test::WovenVideo wovenShown(c.width, c.height);
  auto cut = [&](int n) { return c.cutAt >= 0 && n >= c.cutAt; };
  auto woven = [&](int n) { return c.woven || (c.wovenFrom >= 0 && n >= c.wovenFrom); };
  auto receive = [&]() {
    Packet packet;
    Status status;
    while ((status = encoder->ReceivePacket(&packet)) == Status::kOk) {
      ASSERT_EQ(exact.CheckReordered(packet, encoder->Reconstruction()), "") << "bit-exact";
      ASSERT_EQ(fast.CheckReordered(packet, encoder->Reconstruction()), "") << "default";
      const int n = static_cast<int>(packet.pts);
      const vantrel::vc1::FrameView frame =
          woven(n) ? wovenShown.Frame(n, n == c.flashAt) : shown.Frame(n, cut(n));
      // A decoder agreeing with a broken reconstruction would pass the checks above.
      EXPECT_GT(vc1test::LumaPsnr(frame, encoder->Reconstruction(), c.width, c.height), c.minPsnr)
          << "frame " << n;
      Count(packet, run);
      packet.data.clear();
      run->packets.push_back(packet);
    }
    ASSERT_NE(status, Status::kEnd);
  };
  for (int n = 0; n < c.frames; ++n) {
    const vantrel::vc1::FrameView frame =
        woven(n) ? wovenVideo.Frame(n, n == c.flashAt) : video.Frame(n, cut(n));
    ASSERT_EQ(encoder->SendFrame(&frame, n), Status::kOk);
    receive();
    if (::testing::Test::HasFatalFailure())
      return;
    // Nothing waits longer than the B pictures and the lookahead allow.
    ASSERT_GE(static_cast<int>(run->packets.size()), n + 1 - settings.bFrames - settings.lookahead);
  }
  ASSERT_EQ(encoder->SendFrame(nullptr, 0), Status::kOk);
  Packet packet;
  while (encoder->ReceivePacket(&packet) == Status::kOk) {
    ASSERT_EQ(exact.CheckReordered(packet, encoder->Reconstruction()), "") << "bit-exact";
    ASSERT_EQ(fast.CheckReordered(packet, encoder->Reconstruction()), "") << "default";
    Count(packet, run);
    packet.data.clear();
    run->packets.push_back(packet);
  }
  ASSERT_EQ(encoder->ReceivePacket(&packet), Status::kEnd);
  ASSERT_EQ(exact.Flush(), "") << "bit-exact";
  ASSERT_EQ(fast.Flush(), "") << "default";
  run->picturesOut = exact.PicturesOut();
  EXPECT_EQ(fast.PicturesOut(), run->picturesOut);
}

class BFrames : public ::testing::TestWithParam<Case> {};

TEST_P(BFrames, DecoderPicturesEqualReconstructionInPresentationOrder) {
  const Case& c = GetParam();
  EncodedRun run;
  EncodeAndCheck(c, &run);
  if (HasFatalFailure())
    return;
  EXPECT_EQ(run.picturesOut, c.frames);
  ASSERT_EQ(static_cast<int>(run.packets.size()), c.frames);
  std::set<int64_t> pts;
  int bPictures = 0;
  for (size_t i = 0; i < run.packets.size(); ++i) {
    const Packet& p = run.packets[i];
    pts.insert(p.pts);
    EXPECT_LE(p.dts, p.pts) << "packet " << i;
    if (i > 0) {
      EXPECT_GE(p.dts, run.packets[i - 1].dts) << "packet " << i;
    }
    EXPECT_EQ(p.key, p.type == PictureType::kIntra) << "packet " << i;
    bPictures += p.type == PictureType::kBidirectional;
  }
  EXPECT_EQ(static_cast<int>(pts.size()), c.frames) << "every frame once";
  EXPECT_EQ(*run.keyPts.begin(), 0);
  Settings settings;
  c.tune(settings);
  if (settings.bFrames == 0) {
    // Lookahead alone keeps the order: each packet decodes at its own time.
    EXPECT_EQ(bPictures, 0);
    for (const Packet& p : run.packets)
      EXPECT_EQ(p.dts, p.pts);
    EXPECT_EQ(run.keyPts.count(c.cutAt), 1u) << "key frame on the cut";
    return;
  }
  EXPECT_GT(bPictures, 0);
  // B pictures take their anchor's quantiser plus the delta, coarser only to fit the buffer.
  int anchorQ = 0;
  int coarser = 0;
  for (const Packet& p : run.packets) {
    if (p.type != PictureType::kBidirectional) {
      anchorQ = p.quantizer;
      continue;
    }
    const int expected = std::min(31, anchorQ + settings.bDeltaQp);
    EXPECT_GE(p.quantizer, expected);
    coarser += p.quantizer > expected;
  }
  if (settings.rateMode == vantrel::vc1::RateMode::kConstantQuantizer) {
    EXPECT_EQ(coarser, 0);
  }
  if (settings.lookahead > 0 && c.cutAt > 0) {
    // The frames ahead show the cut: its first frame is the key frame, not a later anchor.
    EXPECT_EQ(run.keyPts.count(c.cutAt), 1u) << "key frame on the cut";
    EXPECT_EQ(run.keyPts.size(), 2u);
  }
  // The B pictures of the clips have work for every mode but the one the cases rule out.
  const std::string name = c.name;
  EXPECT_GT(run.bMacroblocks[1] + run.bMacroblocks[2], 0) << "forward or backward";
  if (name.find("noDirect") == std::string::npos) {
    EXPECT_GT(run.bMacroblocks[0], 0) << "direct";
  }
  // B fields between field anchors: every B picture is a field pair, and each of the four
  // modes predicts some macroblock. Where each frame is coded as fields or as an interlaced
  // frame, the B frames before field anchors are fields, the others progressive.
  if (name.starts_with("PerFrameFields_")) {
    EXPECT_GT(run.bFieldPairs, 0);
    EXPECT_LT(run.bFieldPairs, run.bPictures);
  } else if (name.starts_with("Fields_")) {
    EXPECT_EQ(run.bFieldPairs, run.bPictures);
    const char* modes[4] = {"direct", "forward", "backward", "interpolated"};
    for (int m = 0; m < 4; ++m)
      EXPECT_GT(run.bMacroblocks[m], 0) << modes[m];
    if (name.find("FourMv") != std::string::npos) {
      EXPECT_GT(run.bFourMvMbs, 0);
    }
    // A flash in a bottom field, which neither anchor shows, is coded as a BI field.
    EXPECT_EQ(run.intraSecondFields > 0, c.flashAt >= 0);
  } else {
    EXPECT_EQ(run.bFieldPairs, 0);
  }
  // Direct MVs of woven clips come from anchors with field MVs too.
  if (c.woven && !name.starts_with("Fields_")) {
    EXPECT_GT(run.fieldMvMbs, 0);
  }
  if (c.renewedNoise > 0) {
    EXPECT_GT(run.anchorRequantized, 0) << "macroblocks of P pictures off PQUANT";
  }
  if (name.starts_with("BDquant")) {
    EXPECT_GT(run.bRequantized, 0) << "macroblocks of B pictures off PQUANT";
    if (c.dquantProfile >= 0) {
      EXPECT_TRUE(run.bDquantProfiles.count(c.dquantProfile)) << "DQPROFILE " << c.dquantProfile;
    }
  }
}

// Advanced-profile settings, and more on top.
std::function<void(Settings&)> Advanced(std::function<void(Settings&)> more = [](Settings&) {}) {
  return [=](Settings& s) {
    s.profile = vantrel::vc1::Profile::kAdvanced;
    more(s);
  };
}

Case BCase(
    const char* name, int width, int height, int frames, int bFrames, int quantizer,
    std::function<void(Settings&)> more = [](Settings&) {}, int cutAt = -1, int panX = 5,
    double minPsnr = 26.0) {
  return Case{name,
              width,
              height,
              frames,
              [=](Settings& s) {
                s.bFrames = bFrames;
                s.quantizer = quantizer;
                more(s);
              },
              cutAt,
              panX,
              minPsnr};
}

// Quantisers by macroblock in the B pictures alone, so that the anchors keep PQUANT.
Case BDquantCase(
    const char* name, int width, int height, int frames, int bFrames, int quantizer,
    vantrel::vc1::DquantStrength strength, int flatEdges, int profile,
    std::function<void(Settings&)> more = [](Settings&) {}) {
  Case c = BCase(name, width, height, frames, bFrames, quantizer, [=](Settings& s) {
    s.dquantPictures = vantrel::vc1::kDquantBidirectional;
    s.dquantStrength = strength;
    more(s);
  });
  c.flatEdges = flatEdges;
  c.dquantProfile = profile;
  return c;
}

// An interlaced sequence of woven frames: interlaced P anchors with field MVs around
// progressive B pictures.
Case WovenCase(
    const char* name, int width, int height, int frames, int bFrames, int quantizer,
    std::function<void(Settings&)> more = [](Settings&) {}) {
  Case c = BCase(name, width, height, frames, bFrames, quantizer, Advanced([=](Settings& s) {
                   s.interlaced = true;
                   more(s);
                 }));
  c.woven = true;
  c.minPsnr = 24.0;
  return c;
}

// Every frame of a woven clip coded as two fields: I/P and P/P anchors around B/B frames.
Case FieldCase(
    const char* name, int width, int height, int frames, int bFrames, int quantizer,
    std::function<void(Settings&)> more = [](Settings&) {}) {
  Case c = WovenCase(name, width, height, frames, bFrames, quantizer, [=](Settings& s) {
    s.fieldCoding = vantrel::vc1::FieldCoding::kAlways;
    more(s);
  });
  return c;
}

const Case kCases[] = {
    BCase("B1_q4", 64, 48, 6, 1, 4),
    BCase("B2_q8_loopFilter", 176, 144, 7, 2, 8, [](Settings& s) { s.loopFilter = true; }),
    BCase("B3_q12_fourMv_variableTransform", 176, 144, 8, 3, 12,
          [](Settings& s) { s.variableTransform = true; }),
    BCase("B4_q6_odd", 90, 70, 9, 4, 6),
    BCase("B5_q9_overlap_loopFilter", 176, 144, 7, 5, 9,
          [](Settings& s) {
            s.overlap = true;
            s.loopFilter = true;
          }),
    BCase("B6_q16", 80, 48, 8, 6, 16),
    BCase(
        "B7_q9_variableTransform_loopFilter_slowPan", 96, 64, 9, 7, 9,
        [](Settings& s) {
          s.variableTransform = true;
          s.loopFilter = true;
        },
        -1, 2),
    BCase("B2_halfPelBilinear_q6", 176, 144, 8, 2, 6,
          [](Settings& s) { s.precision = MotionPrecision::kHalfPelBilinear; }),
    BCase("B3_halfPelBilinear_q14_loopFilter", 176, 144, 8, 3, 14,
          [](Settings& s) {
            s.precision = MotionPrecision::kHalfPelBilinear;
            s.loopFilter = true;
          }),
    BCase("B2_halfPelBicubic_q5", 176, 144, 7, 2, 5,
          [](Settings& s) { s.precision = MotionPrecision::kHalfPelBicubic; }),
    BCase("B2_fastUvMc_q7", 176, 144, 7, 2, 7, [](Settings& s) { s.fastChromaMc = true; }),
    BCase("B3_threads4_everyTool_odd", 350, 242, 5, 3, 10,
          [](Settings& s) {
            s.threads = 4;
            s.loopFilter = true;
            s.overlap = true;
            s.variableTransform = true;
          }),
    BCase("B3_threads1_everyTool_odd", 350, 242, 5, 3, 10,
          [](Settings& s) {
            s.threads = 1;
            s.loopFilter = true;
            s.overlap = true;
            s.variableTransform = true;
          }),
    BCase("B1_oneMacroblockWide", 16, 64, 6, 1, 5),
    // One macroblock gives the trial of B pictures too little to go by: they are kept.
    BCase("B2_oneMacroblock", 16, 16, 6, 2, 3, [](Settings& s) { s.adaptiveBFrames = false; }),
    BCase("B3_deltaQp4_q10", 176, 144, 8, 3, 10, [](Settings& s) { s.bDeltaQp = 4; }),
    BCase("B2_deltaQp31_clipped", 64, 48, 6, 2, 20, [](Settings& s) { s.bDeltaQp = 31; }),
    BCase("B2_keyInterval4", 64, 48, 12, 2, 8, [](Settings& s) { s.keyFrameInterval = 4; }),
    BCase(
        "B3_intraAfterCut_q5", 176, 144, 8, 3, 5, [](Settings& s) { s.sceneChangeKeys = false; },
        3),
    BCase(
        "B2_escapeMvs", 352, 96, 6, 2, 8,
        [](Settings& s) {
          s.searchRangePixels = 64;
          s.complexity = 4;
        },
        -1, 176),
    BCase(
        "B2_extendedMvRange1_halfPelBilinear", 352, 96, 6, 2, 10,
        [](Settings& s) {
          s.mvRange = 1;
          s.searchRangePixels = 96;
          s.precision = MotionPrecision::kHalfPelBilinear;
        },
        -1, 320),
    BCase("B2_distortionOnly_complexity0", 176, 144, 7, 2, 6,
          [](Settings& s) {
            s.complexity = 0;
            s.modeCost = vantrel::vc1::ModeCost::kDistortion;
          }),
    BCase("B2_cbr", 176, 144, 10, 2, 8,
          [](Settings& s) {
            s.rateMode = vantrel::vc1::RateMode::kCbr;
            s.bitRate = 200000;
            s.loopFilter = true;
          }),
    // A buffer too small for the pictures: anchors at the coarsest quantiser, and skipped.
    BCase(
        "B2_cbr_smallBuffer", 176, 144, 8, 2, 8,
        [](Settings& s) {
          s.rateMode = vantrel::vc1::RateMode::kCbr;
          s.bitRate = 40000;
          s.bufferMs = 500;
        },
        -1, 5, 15.0),
    BCase("B2_cbr_lookahead6", 176, 144, 10, 2, 8,
          [](Settings& s) {
            s.rateMode = vantrel::vc1::RateMode::kCbr;
            s.bitRate = 200000;
            s.lookahead = 6;
            s.variableTransform = true;
          }),
    BCase(
        "B3_lookahead4_cut", 176, 144, 10, 3, 8, [](Settings& s) { s.lookahead = 4; }, 5),
    BCase(
        "B0_lookahead3_cut", 64, 48, 8, 0, 6, [](Settings& s) { s.lookahead = 3; }, 4),
    BCase(
        "B1_lookahead1_cut_loopFilter", 64, 48, 8, 1, 6,
        [](Settings& s) {
          s.lookahead = 1;
          s.loopFilter = true;
        },
        3),
    // Quantisers by macroblock in the anchors and in the B pictures between them.
    BCase("B2_dquantAnchors_q8", 176, 144, 8, 2, 8,
          [](Settings& s) {
            s.dquantPictures = vantrel::vc1::kDquantIntra | vantrel::vc1::kDquantInter |
                               vantrel::vc1::kDquantBidirectional;
            s.dquantStrength = vantrel::vc1::DquantStrength::kStrong;
            s.loopFilter = true;
          }),
    // A sequence that may range-reduce I pictures: B pictures carry RANGEREDFRM too.
    BCase("B2_rangeReductionAllowed", 176, 144, 7, 2, 10, [](Settings& s) { s.videoScaling = 2; }),
    BDquantCase("BDquant_perMb_strong_q8", 176, 144, 7, 2, 8, vantrel::vc1::DquantStrength::kStrong,
                15, 3),
    BDquantCase("BDquant_fourEdges_q6_loopFilter", 176, 144, 7, 2, 6,
                vantrel::vc1::DquantStrength::kMedium, 15, 0,
                [](Settings& s) { s.loopFilter = true; }),
    BDquantCase("BDquant_doubleEdge_q14_variableTransform", 176, 144, 7, 2, 14,
                vantrel::vc1::DquantStrength::kMedium, 6, 1,
                [](Settings& s) { s.variableTransform = true; }),
    BDquantCase("BDquant_singleEdge_q7_odd", 350, 242, 5, 3, 7,
                vantrel::vc1::DquantStrength::kMedium, 1, 2),
    BDquantCase("BDquant_bilevel_q12_strong_threads4", 176, 144, 7, 2, 12,
                vantrel::vc1::DquantStrength::kStrong, 5, 4, [](Settings& s) { s.threads = 4; }),
    BDquantCase("BDquant_weak_q4_halfPelBilinear", 176, 144, 7, 2, 4,
                vantrel::vc1::DquantStrength::kWeak, 10, -1,
                [](Settings& s) { s.precision = MotionPrecision::kHalfPelBilinear; }),
    // The tools of "Best visual setting" over noise new in every frame, which the anchors
    // code coarser by macroblock.
    [] {
      Case c = BCase(
          "B1_bestVisualTools_renewedNoise_cbr", 176, 144, 7, 1, 8,
          [](Settings& s) {
            s.rateMode = vantrel::vc1::RateMode::kCbr;
            s.bitRate = 400000;
            s.adaptiveBFrames = false;
            s.dquantPictures = vantrel::vc1::kDquantIntra | vantrel::vc1::kDquantInter;
            s.dquantStrength = vantrel::vc1::DquantStrength::kConservative;
            s.loopFilter = true;
            s.variableTransform = true;
            s.complexity = 4;
            s.matchMethod = vantrel::vc1::MatchMethod::kAdaptive;
            s.chromaSearch = true;
            s.mvRange = 3;
            s.adaptiveSearchRange = true;
          },
          -1, 5, 18.0);
      c.renewedNoise = 48;
      return c;
    }(),
    // The Advanced profile: its own picture header, framing and MV pull-back.
    BCase("Adv_B1_q6", 64, 48, 6, 1, 6, Advanced()),
    BCase("Adv_B2_q8_loopFilter", 176, 144, 7, 2, 8,
          Advanced([](Settings& s) { s.loopFilter = true; })),
    BCase("Adv_B3_q10_odd_variableTransform", 90, 70, 9, 3, 10,
          Advanced([](Settings& s) { s.variableTransform = true; })),
    BCase("Adv_B3_threads4_everyTool_odd", 350, 242, 5, 3, 10, Advanced([](Settings& s) {
            s.threads = 4;
            s.loopFilter = true;
            s.overlap = true;
            s.variableTransform = true;
          })),
    BCase("Adv_B2_halfPelBilinear_q5", 176, 144, 7, 2, 5,
          Advanced([](Settings& s) { s.precision = MotionPrecision::kHalfPelBilinear; })),
    BCase("Adv_B2_escapeMvs", 352, 96, 6, 2, 8, Advanced([](Settings& s) {
            s.searchRangePixels = 64;
            s.complexity = 4;
          }),
          -1, 176),
    BCase("Adv_B3_lookahead4_cut", 176, 144, 10, 3, 8,
          Advanced([](Settings& s) { s.lookahead = 4; }), 5),
    BCase("Adv_B2_interlaced_q8", 176, 144, 7, 2, 8,
          Advanced([](Settings& s) { s.interlaced = true; })),
    // Anchors repeated past a coded width that ends inside a macroblock, field by field.
    BCase("Adv_B3_interlaced_oddWidth_q6", 90, 64, 8, 3, 6, Advanced([](Settings& s) {
            s.interlaced = true;
            s.loopFilter = true;
          })),
    BCase("Adv_B2_interlaced_escapeMvs", 352, 96, 6, 2, 8, Advanced([](Settings& s) {
            s.interlaced = true;
            s.searchRangePixels = 64;
            s.complexity = 4;
          }),
          -1, 176),
    BDquantCase("BDquant_advanced_perMb_q8_loopFilter", 176, 144, 7, 2, 8,
                vantrel::vc1::DquantStrength::kStrong, 15, 3,
                Advanced([](Settings& s) { s.loopFilter = true; })),
    WovenCase("Adv_B2_interlaced_wovenFields_q6", 176, 144, 7, 2, 6),
    WovenCase("Adv_B1_interlaced_wovenFields_loopFilter_oddWidth_q9", 90, 64, 6, 1, 9,
              [](Settings& s) { s.loopFilter = true; }),
    BDquantCase("BDquant_advanced_interlaced_bilevel_q12_strong", 176, 144, 7, 2, 12,
                vantrel::vc1::DquantStrength::kStrong, 5, 4,
                Advanced([](Settings& s) { s.interlaced = true; })),
    BCase("Adv_B2_cbr", 176, 144, 10, 2, 8, Advanced([](Settings& s) {
            s.rateMode = vantrel::vc1::RateMode::kCbr;
            s.bitRate = 200000;
          })),
    // B field pictures: forward from the two latest fields (the bottom field's include the top
    // field of its own frame), backward from the anchor's two fields, direct from its MVs.
    FieldCase("Fields_B1_q6", 96, 64, 6, 1, 6),
    // A progressive source moving a line a frame: the two fields of a frame see the same
    // moment, and each direction's nearer field may be the one of the other parity.
    [] {
      Case c = FieldCase("Fields_B3_progressiveSource_twoRefAnchors_q6", 176, 144, 9, 3, 6,
                         [](Settings& s) { s.fieldTwoReferences = true; });
      c.woven = false;
      return c;
    }(),
    // Key frames as anchors after B frames: the direct MVs of the top fields come from an I
    // field, those of the bottom fields from a P field predicted from the top one.
    FieldCase("Fields_B2_keyInterval3_q7", 176, 144, 7, 2, 7,
              [](Settings& s) { s.keyFrameInterval = 3; }),
    FieldCase("Fields_B2_q8_twoRefAnchors_loopFilter", 176, 144, 7, 2, 8,
              [](Settings& s) {
                s.fieldTwoReferences = true;
                s.loopFilter = true;
              }),
    FieldCase("Fields_B3_q10_oddWidth_threads4", 90, 64, 8, 3, 10,
              [](Settings& s) {
                s.threads = 4;
                s.fieldTwoReferences = true;
              }),
    FieldCase("Fields_B2_q9_dquant_variableTransform_loopFilter", 176, 144, 7, 2, 9,
              [](Settings& s) {
                s.dquantPictures = vantrel::vc1::kDquantIntra | vantrel::vc1::kDquantInter |
                                   vantrel::vc1::kDquantBidirectional;
                s.dquantStrength = vantrel::vc1::DquantStrength::kStrong;
                s.variableTransform = true;
                s.loopFilter = true;
              }),
    // Forward and backward macroblocks with four MVs, each block with its predictor flag.
    FieldCase("Fields_B2_FourMv_q4_loopFilter", 176, 144, 7, 2, 4,
              [](Settings& s) {
                s.loopFilter = true;
                s.complexity = 3;
              }),
    FieldCase("Fields_B2_FourMv_q6_oneMacroblockWide", 16, 64, 7, 2, 6,
              [](Settings& s) { s.complexity = 3; }),
    // Overlap smoothing in the anchors, never in B fields; and the rate held within a buffer.
    FieldCase("Fields_B2_q10_overlap_loopFilter", 176, 144, 7, 2, 10,
              [](Settings& s) {
                s.overlap = true;
                s.loopFilter = true;
              }),
    FieldCase("Fields_B2_cbr", 176, 144, 10, 2, 8,
              [](Settings& s) {
                s.rateMode = vantrel::vc1::RateMode::kCbr;
                s.bitRate = 150000;
                s.bufferMs = 1000;
              }),
    [] {
      Case c = FieldCase("Fields_B2_flashInBottomField_loopFilter_q8", 176, 144, 7, 2, 8,
                         [](Settings& s) {
                           s.adaptiveBFrames = false;
                           s.loopFilter = true;
                         });
      c.flashAt = 4;  // the first B frame of the second group
      return c;
    }(),
    FieldCase("Fields_B2_distortionOnly_complexity0", 176, 144, 7, 2, 6,
              [](Settings& s) {
                s.complexity = 0;
                s.modeCost = vantrel::vc1::ModeCost::kDistortion;
              }),
    FieldCase("Fields_B2_q14_halfPelBilinear", 176, 144, 7, 2, 14,
              [](Settings& s) { s.precision = MotionPrecision::kHalfPelBilinear; }),
    FieldCase("Fields_B2_q5_halfPelBicubic_fastUvMc", 176, 144, 7, 2, 5,
              [](Settings& s) {
                s.precision = MotionPrecision::kHalfPelBicubic;
                s.fastChromaMc = true;
              }),
    [] {
      Case c = FieldCase("PerFrameFields_B2_mixedClip_twoRefAnchors_q7", 176, 144, 10, 2, 7,
                         [](Settings& s) {
                           s.fieldCoding = vantrel::vc1::FieldCoding::kPerFrame;
                           s.fieldTwoReferences = true;
                         });
      c.woven = false;
      c.wovenFrom = 4;
      return c;
    }(),
    FieldCase("Fields_B2_q8_extendedMvRange_dmvBoth", 176, 144, 7, 2, 8,
              [](Settings& s) {
                s.mvRange = 1;
                s.dmvCoding = 3;
                s.fieldTwoReferences = true;
              }),
};

INSTANTIATE_TEST_SUITE_P(Tools, BFrames, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The numbers of B pictures after each anchor, in decode order, but for the first anchor
// (which is coded alone) and the last (whose group the end of the stream may shorten).
std::set<int> GroupLengths(const std::vector<Packet>& packets) {
  std::vector<int> runs;
  for (const Packet& p : packets) {
    if (p.type != PictureType::kBidirectional)
      runs.push_back(0);
    else if (!runs.empty())
      ++runs.back();
  }
  if (runs.size() < 3)
    return {};
  return std::set<int>(runs.begin() + 1, runs.end() - 1);
}

// Where the number of B pictures adapts, groups of different lengths follow each other in one
// stream (BFRACTION changes with them), and every picture still decodes to the reconstruction.
TEST(BFramesAdaptive, GroupsOfVaryingLengthDecodeExactly) {
  const Case cases[] = {
      BCase(
          "cut", 176, 144, 16, 3, 8, [](Settings&) {}, 7),
      BCase("cut_advanced_loopFilter", 176, 144, 16, 3, 8,
            Advanced([](Settings& s) { s.loopFilter = true; }), 9),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodedRun run;
    EncodeAndCheck(c, &run);
    if (HasFatalFailure())
      return;
    EXPECT_EQ(run.picturesOut, c.frames);
    const std::set<int> lengths = GroupLengths(run.packets);
    EXPECT_GE(lengths.size(), 2u) << "B pictures per group: " << ::testing::PrintToString(lengths);
  }
}

std::vector<std::vector<uint8_t>> Stream(Settings settings, int frames) {
  std::string error;
  std::unique_ptr<Encoder> encoder = Encoder::Create(settings, &error);
  EXPECT_TRUE(encoder) << error;
  std::vector<std::vector<uint8_t>> packets;
  if (!encoder)
    return packets;
  vc1test::SyntheticVideo video(settings.width, settings.height);
  Packet packet;
  for (int n = 0; n <= frames; ++n) {
    if (n < frames) {
      const vantrel::vc1::FrameView frame = video.Frame(n);
      encoder->SendFrame(&frame, n);
    } else {
      encoder->SendFrame(nullptr, 0);
    }
    while (encoder->ReceivePacket(&packet) == Status::kOk)
      packets.push_back(packet.data);
  }
  return packets;
}

// The wavefront of B pictures waits for the macroblocks their MVs are predicted from, as does
// that of B fields.
TEST(BFramesThreads, SameStreamForAnyNumberOfThreads) {
  Settings progressive;
  progressive.width = 176;
  progressive.height = 144;
  progressive.bFrames = 2;
  progressive.quantizer = 7;
  progressive.loopFilter = true;
  Settings fields = progressive;
  fields.profile = vantrel::vc1::Profile::kAdvanced;
  fields.interlaced = true;
  fields.fieldCoding = vantrel::vc1::FieldCoding::kAlways;
  fields.fieldTwoReferences = true;
  for (Settings settings : {progressive, fields}) {
    SCOPED_TRACE(settings.interlaced ? "fields" : "progressive");
    const std::vector<std::vector<uint8_t>> one = Stream(settings, 7);
    settings.threads = 4;
    const std::vector<std::vector<uint8_t>> four = Stream(settings, 7);
    ASSERT_EQ(one.size(), 7u);
    EXPECT_TRUE(one == four);
  }
}

}  // namespace
