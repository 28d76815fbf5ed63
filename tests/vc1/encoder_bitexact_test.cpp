// Every picture the encoder reconstructs must be what FFmpeg's decoder makes of the stream,
// with and without the decoder's bit-exact flag, for a table of tool combinations and sizes.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "codecs/vc1/encoder.h"
#include "tests/vc1/decoder_oracle.h"
#include "tests/vc1/synthetic_video.h"

namespace {

using vantrel::vc1::DquantStrength;
using vantrel::vc1::Encoder;
using vantrel::vc1::kDquantBidirectional;
using vantrel::vc1::kDquantInter;
using vantrel::vc1::kDquantIntra;
using vantrel::vc1::MotionPrecision;
using vantrel::vc1::Packet;
using vantrel::vc1::Settings;
using vantrel::vc1::Status;

// The table fills this aggregate by position, so a new field belongs at the end, and a case that
// sets a late field has to spell out those before it. Fields left out take the defaults given
// here.
struct Case {
  const char* name;
  int width;
  int height;
  int frames;
  // Applied to default settings after the size is set, so a case lists only what it changes.
  std::function<void(Settings&)> tune;
  // Frame numbers start at 0, and -1 means no cut. With cutAt 2 and four frames, frames 2 and 3
  // show the other picture.
  int cutAt = -1;  // frames from here on show another picture
  // Feeds frame 0 again and again, so that the last picture has nothing left to code.
  bool still = false;
  double minPsnr = 28.0;  // a lower bound on every reconstruction's luma PSNR
  // The default of 5 is 1.25 pixels a frame, which keeps the motion off whole and half pixels; 176
  // is 44 pixels and 320 is 80.
  int panX = 5;           // background motion, quarter pixels a frame
  // Handed to FlattenEdges as it is. It gives the encoder a reason to treat the border macroblocks
  // differently from the rest, which the cases expecting an edge DQPROFILE rely on.
  int flatEdges = 0;      // picture edges whose outermost macroblocks are flat
  // Quantisers by macroblock: the DQPROFILE (4 for the two-level form) some P picture must
  // use, -1 for any; with noDquant, no macroblock may leave the picture's quantiser.
  int dquantProfile = -1;
  bool noDquant = false;
  int renewedNoise = 0;  // a square of this size at (48, 48) with noise of its own in every frame
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name; without it,
// a failing parameter would show as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class BitExact : public ::testing::TestWithParam<Case> {};

// Encodes the case frame by frame, hands each packet to both decoders along with the encoder's
// reconstruction, and adds up the picture statistics. The totals are checked after the loop, to
// show that the tool the case is named for was really used.
TEST_P(BitExact, DecoderPicturesEqualReconstruction) {
  const Case& c = GetParam();
  Settings settings;
  settings.width = c.width;
  settings.height = c.height;
  c.tune(settings);
  std::string error;
  std::unique_ptr<Encoder> encoder = Encoder::Create(settings, &error);
  ASSERT_TRUE(encoder) << error;
  // Each decoder predicts from its own earlier pictures, so the two modes need separate instances
  // that both see the whole stream.
  vc1test::DecoderOracle exact(encoder->SequenceHeader(), c.width, c.height, true);
  vc1test::DecoderOracle fast(encoder->SequenceHeader(), c.width, c.height, false);
  ASSERT_EQ(exact.InitError(), "");
  ASSERT_EQ(fast.InitError(), "");
  vc1test::SyntheticVideo video(c.width, c.height, c.panX);
  video.FlattenEdges(c.flatEdges);
  video.RenewNoise(48, 48, c.renewedNoise);
  std::set<int> dquantProfiles;
  int keyFrames = 0;
  int rangeReduced = 0;
  // Holds totals over the pictures that are not key frames, while `last` is overwritten by each
  // picture and serves the still case.
  vantrel::vc1::PictureStats inP;
  vantrel::vc1::PictureStats last;
  int skippedPictures = 0;
  for (int n = 0; n < c.frames; ++n) {
    const vantrel::vc1::FrameView frame =
        video.Frame(c.still ? 0 : n, c.cutAt >= 0 && n >= c.cutAt);
    // The frame number doubles as the pts. Asking for a packet straight after each frame requires
    // the encoder to deliver without delay.
    ASSERT_EQ(encoder->SendFrame(&frame, n), Status::kOk);
    Packet packet;
    ASSERT_EQ(encoder->ReceivePacket(&packet), Status::kOk);
    keyFrames += packet.key ? 1 : 0;
    rangeReduced += packet.stats.rangeReduced;
    last = packet.stats;
    // Key pictures stay out of the totals, as their intra macroblocks would otherwise satisfy the
    // check for intra macroblocks in P pictures after a cut.
    if (!packet.key) {
      inP.intraMbs += packet.stats.intraMbs;
      inP.interMbs += packet.stats.interMbs;
      inP.skippedMbs += packet.stats.skippedMbs;
      inP.fourMvMbs += packet.stats.fourMvMbs;
      inP.smallTransforms += packet.stats.smallTransforms;
      inP.requantizedMbs += packet.stats.requantizedMbs;
      // A negative profile is not recorded. The two-level form is stored as 4, outside the
      // DQPROFILE values 0 to 3, so that a case can ask for it specifically.
      if (packet.stats.dquantProfile >= 0)
        dquantProfiles.insert(packet.stats.dquantBilevel ? 4 : packet.stats.dquantProfile);
    }
    // A decoder agreeing with a broken reconstruction would pass the checks below.
    EXPECT_GT(vc1test::LumaPsnr(frame, encoder->Reconstruction(), c.width, c.height), c.minPsnr);
    // Adds one for a P picture in which no macroblock was coded, inter or intra.
    skippedPictures += !packet.key && packet.stats.interMbs + packet.stats.intraMbs == 0;
    // An assertion ends the test at the first mismatch, since later P pictures predict from the
    // wrong one and would only repeat the failure. Each call also empties the shared log before
    // the other decoder runs.
    ASSERT_EQ(exact.Check(packet, encoder->Reconstruction()), "") << "bit-exact decoder";
    ASSERT_EQ(fast.Check(packet, encoder->Reconstruction()), "") << "default decoder";
  }
  EXPECT_GE(keyFrames, 1);
  // The cases are only worth as much as the macroblock kinds they make the decoder read.
  if (std::string(c.name).starts_with("Cbr_fullBuffer")) {
    EXPECT_GT(skippedPictures, 0);
  }
  if (std::string(c.name).starts_with("VariableTransform")) {
    EXPECT_GT(inP.smallTransforms, 0);
  }
  if (std::string(c.name).starts_with("FourMv")) {
    EXPECT_GT(inP.fourMvMbs, 0);
  }
  // A cut at frame 0 would put the same other picture in the whole clip, with no change for a P
  // picture to meet, hence greater than 0.
  if (c.cutAt > 0) {
    EXPECT_GT(inP.intraMbs, 0);
  }
  if (std::string(c.name).starts_with("RangeReduced")) {
    EXPECT_GT(rangeReduced, 0);
  }
  if (std::string(c.name).starts_with("Dquant")) {
    if (c.noDquant) {
      // Both must hold: no macroblock off the picture's quantiser, and no P picture reporting a
      // profile at all.
      EXPECT_EQ(inP.requantizedMbs, 0);
      EXPECT_TRUE(dquantProfiles.empty());
    } else {
      EXPECT_GT(inP.requantizedMbs, 0);
    }
    if (c.dquantProfile >= 0) {
      // One P picture with the profile is enough; others may use different ones.
      EXPECT_TRUE(dquantProfiles.count(c.dquantProfile)) << "DQPROFILE " << c.dquantProfile;
    }
  }

  // Only the last picture is tested, so earlier ones may still refine the first.
  if (c.still) {
    // Neither inter nor intra macroblocks may remain, which leaves the whole picture skipped.
    EXPECT_EQ(last.interMbs + last.intraMbs, 0);
  } else if (keyFrames < c.frames) {
    EXPECT_GT(inP.interMbs, 0);
  }
}

// The first string is also the test's name, so it has to be unique and made of letters, digits and
// underscores.
const Case kCases[] = {
    {"IntraOnly_q4", 64, 48, 3,
     [](Settings& s) {
       // Makes every picture a key picture, which confines the case to intra coding.
       s.keyFrameInterval = 1;
       s.quantizer = 4;
     }},
    {"IntraOnly_q1", 48, 32, 2,
     [](Settings& s) {
       s.keyFrameInterval = 1;
       s.quantizer = 1;
     }},
    {"IntraOnly_q2", 48, 32, 2,
     [](Settings& s) {
       s.keyFrameInterval = 1;
       s.quantizer = 2;
     }},
    {"IntraOnly_q9_odd", 350, 242, 2,
     [](Settings& s) {
       // 350x242 is not a whole number of macroblocks: it rounds up to 22 by 16 of them, or
       // 352x256. The comparison covers the aligned area, so the samples beyond the picture's edge
       // have to match too.
       s.keyFrameInterval = 1;
       s.quantizer = 9;
     }},
    {"IntraOnly_q31_nonuniform", 176, 144, 2,
     [](Settings& s) {
       s.keyFrameInterval = 1;
       s.quantizer = 31;
       s.nonUniformQuantizer = true;
     }},
    {"IntraOnly_q6_nonuniform", 176, 144, 2,
     [](Settings& s) {
       s.keyFrameInterval = 1;
       s.quantizer = 6;
       s.nonUniformQuantizer = true;
     }},
    {"IntraOnly_tiny", 8, 8, 2,
     [](Settings& s) {
       // At 8x8 the picture fills only a quarter of its single macroblock.
       s.keyFrameInterval = 1;
       s.quantizer = 3;
     }},
    {"P_quarterPel_q4", 64, 48, 6,
     [](Settings& s) {
       s.quantizer = 4;
       // The FourMv cases leave this at its default and still demand macroblocks with four
       // vectors, so a case meant for single vectors has to switch it off.
       s.fourMv = false;
     }},
    {"FourMv_q3", 176, 144, 5, [](Settings& s) { s.quantizer = 3; }},
    {"FourMv_q14_odd", 350, 242, 4, [](Settings& s) { s.quantizer = 14; }},
    {"FourMv_loopFilter_fastUvMc_q8", 176, 144, 5,
     [](Settings& s) {
       s.quantizer = 8;
       // The filtered picture is what later P pictures predict from, so one wrong edge would
       // spread through the frames that follow.
       s.loopFilter = true;
       s.fastChromaMc = true;
     }},
    {"FourMv_oneMacroblockWide", 16, 64, 4, [](Settings& s) { s.quantizer = 5; }},
    {"P_quarterPel_q10_odd", 350, 242, 5, [](Settings& s) { s.quantizer = 10; }},
    {"P_quarterPel_q20", 176, 144, 6, [](Settings& s) { s.quantizer = 20; }},
    {"P_halfPelBicubic", 176, 144, 6,
     [](Settings& s) {
       s.quantizer = 6;
       // The half-pel modes use other interpolation filters than quarter-pel motion, and rounding
       // differences in them add up over successive P pictures.
       s.precision = MotionPrecision::kHalfPelBicubic;
     }},
    {"P_halfPelBilinear", 176, 144, 6,
     [](Settings& s) {
       s.quantizer = 6;
       s.precision = MotionPrecision::kHalfPelBilinear;
     }},
    {"P_halfPelBilinear_q14", 176, 144, 6,
     [](Settings& s) {
       s.quantizer = 14;
       s.precision = MotionPrecision::kHalfPelBilinear;
     }},
    {"P_fastUvMc", 176, 144, 5,
     [](Settings& s) {
       s.quantizer = 5;
       s.fastChromaMc = true;
     }},
    {"P_oneMacroblock", 16, 16, 5, [](Settings& s) { s.quantizer = 3; }},
    {"P_intraAfterCut_q5", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 5;
       // Keeps the frame after the cut a P picture. A key picture there would code the new scene
       // by itself and leave no intra macroblocks in P pictures.
       s.sceneChangeKeys = false;
     },
     2},
    {"P_intraAfterCut_q12_odd", 350, 242, 3,
     [](Settings& s) {
       s.quantizer = 12;
       s.sceneChangeKeys = false;
     },
     1},
    {"P_intraAfterCut_q2", 64, 48, 3,
     [](Settings& s) {
       s.quantizer = 2;
       s.sceneChangeKeys = false;
     },
     1},
    {"LoopFilter_q4", 176, 144, 5,
     [](Settings& s) {
       s.quantizer = 4;
       s.loopFilter = true;
     }},
    {"LoopFilter_q16_odd", 350, 242, 4,
     [](Settings& s) {
       s.quantizer = 16;
       s.loopFilter = true;
     }},
    {"LoopFilter_q31_intraAfterCut", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 31;
       s.loopFilter = true;
       s.sceneChangeKeys = false;
     },
     2},
    {"LoopFilter_halfPelBilinear_q9", 176, 144, 5,
     [](Settings& s) {
       s.quantizer = 9;
       s.loopFilter = true;
       s.precision = MotionPrecision::kHalfPelBilinear;
     }},
    {"Overlap_intraOnly_q10", 176, 144, 2,
     [](Settings& s) {
       s.quantizer = 10;
       // Overlap smoothing takes effect from PQUANT 9 in these profiles, so a quantiser of 10
       // turns it on.
       s.overlap = true;
       s.keyFrameInterval = 1;
     }},
    {"Overlap_q8_off", 176, 144, 3,
     [](Settings& s) {
       // Just below the threshold of 9: the sequence allows overlap smoothing, yet neither side
       // may apply it.
       s.quantizer = 8;
       s.overlap = true;
     }},
    {"Overlap_loopFilter_q12_odd", 350, 242, 4,
     [](Settings& s) {
       s.quantizer = 12;
       s.overlap = true;
       s.loopFilter = true;
     }},
    {"Overlap_intraAfterCut_q20", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 20;
       s.overlap = true;
       s.loopFilter = true;
       s.sceneChangeKeys = false;
     },
     2},
    {"Threads2_everyTool_odd", 350, 242, 4,
     [](Settings& s) {
       s.quantizer = 9;
       // Threads may change how the work is divided but not the stream's validity, so the same
       // comparison applies as with one thread.
       s.threads = 2;
       s.loopFilter = true;
       s.overlap = true;
     },
     2},
    {"Threads4_intraOnly", 176, 144, 2,
     [](Settings& s) {
       s.quantizer = 5;
       s.threads = 4;
       s.keyFrameInterval = 1;
     }},
    {"Threads3_loopFilterBehindAnalysis_odd", 350, 242, 4,
     [](Settings& s) {
       s.quantizer = 7;
       // Three threads with the loop filter on: a row filtered too early would alter samples still
       // needed, and would show as a mismatch.
       s.threads = 3;
       s.loopFilter = true;
       s.variableTransform = true;
       s.sceneChangeKeys = false;
     },
     2},
    {"Search_hadamard_chroma_q6", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 6;
       s.matchMethod = vantrel::vc1::MatchMethod::kHadamard;
       s.chromaSearch = true;
     }},
    {"Search_adaptive_complexity5", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 6;
       s.matchMethod = vantrel::vc1::MatchMethod::kAdaptive;
       s.complexity = 5;
     }},
    {"Search_complexity0_distortionOnly", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 6;
       // Complexity and mode cost change which choices the encoder makes; whatever it chooses, the
       // decoder has to rebuild the same picture.
       s.complexity = 0;
       s.modeCost = vantrel::vc1::ModeCost::kDistortion;
     }},
    {"VariableTransform_q3", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 3;
       s.variableTransform = true;
     }},
    {"VariableTransform_q8_loopFilter", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 8;
       s.variableTransform = true;
       s.loopFilter = true;
     }},
    {"VariableTransform_q16_odd_everyTool", 350, 242, 4,
     [](Settings& s) {
       s.quantizer = 16;
       s.variableTransform = true;
       s.loopFilter = true;
       s.overlap = true;
       s.threads = 2;
       // Intra candidates weighed with their best levels: the cut then codes intra macroblocks.
       s.complexity = 3;
     },
     2},
    {"VariableTransform_halfPel_q6", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 6;
       s.variableTransform = true;
       s.precision = MotionPrecision::kHalfPelBicubic;
     }},
    {"Cbr_fullBufferSkipsPictures", 176, 144, 8,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kCbr;
       // 14000 bits a second over 500 ms is a budget of 7000 bits for pictures of 99 macroblocks,
       // tight enough that whole P pictures must be skipped. The PSNR bound drops to 12 to match.
       s.bitRate = 14000;
       s.bufferMs = 500;
       s.variableTransform = true;
       s.loopFilter = true;
     },
     -1, false, 12.0},
    // Below PQUANT 31: raised lambdas, blocks and macroblocks left out, I pictures dead-zoned.
    {"Cbr_belowTheCoarsestQuantizer", 176, 144, 8,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kCbr;
       s.bitRate = 30000;
       s.bufferMs = 500;
       s.keyFrameInterval = 4;
       s.variableTransform = true;
       s.loopFilter = true;
     },
     -1, false, 15.0},
    {"Quality97_halfQp1", 64, 48, 4,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kQuality;
       s.quality = 97;
       s.loopFilter = true;
     }},
    {"Quality87_halfQp3", 176, 144, 4,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kQuality;
       s.quality = 87;
       s.variableTransform = true;
     }},
    // 44 pixels a frame: MV differentials beyond the longest code, sent as escapes, and wraps.
    {"FastPan_escapeMvs", 352, 96, 4,
     [](Settings& s) {
       s.quantizer = 8;
       // The pan is 176 quarter pixels, or 44 pixels, so a radius of 64 can reach the true motion.
       s.searchRangePixels = 64;
       s.complexity = 4;
     },
     -1, false, 28.0, 176},
    {"FastPan_escapeMvs_halfPel", 352, 96, 4,
     [](Settings& s) {
       s.quantizer = 8;
       s.searchRangePixels = 64;
       s.complexity = 4;
       s.precision = MotionPrecision::kHalfPelBicubic;
     },
     -1, false, 28.0, 176},
    {"ExtendedMvRange1", 352, 96, 4,
     [](Settings& s) {
       s.quantizer = 8;
       // A pan of 320 quarter pixels is 80 pixels a frame, more than the 64 that the smallest
       // vector range allows. The wider range makes the vector codable and the radius of 96 lets
       // the search find it.
       s.mvRange = 1;
       s.searchRangePixels = 96;
     },
     -1, false, 28.0, 320},
    {"ExtendedMvRange2_halfPelBilinear", 352, 96, 4,
     [](Settings& s) {
       s.quantizer = 10;
       s.mvRange = 2;
       s.searchRangePixels = 96;
       s.precision = MotionPrecision::kHalfPelBilinear;
     },
     -1, false, 28.0, 320},
    {"ExtendedMvRange3_intraOnly", 176, 144, 2,
     [](Settings& s) {
       s.quantizer = 6;
       // With key pictures only, no vectors are sent, so this covers the headers of a stream that
       // declares the largest range.
       s.mvRange = 3;
       s.keyFrameInterval = 1;
     }},
    {"P_stillAllSkipped", 176, 144, 4, [](Settings& s) { s.quantizer = 8; }, -1, true},
    // I pictures too big at PQUANT 31 are coded at half range; P pictures predict from their
    // expansion.
    {"RangeReduced_cbr40k", 176, 144, 6,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kCbr;
       s.bitRate = 40000;
       s.bufferMs = 600;
       // An interval of 3 over six frames leaves P pictures between the key pictures, so the
       // change of range is also met in prediction.
       s.keyFrameInterval = 3;
       s.videoScaling = 1;
       s.dquantPictures = kDquantInter;
     },
     -1, false, 12.0},
    {"Dquant_medium_q10", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 10;
       // The flags are combined with a bitwise or, each allowing macroblock quantisers in one kind
       // of picture.
       s.dquantPictures = kDquantIntra | kDquantInter;
     },
     -1, false, 28.0, 5, 1},
    {"Dquant_weak_q5_variableTransform", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 5;
       s.dquantPictures = kDquantIntra | kDquantInter;
       s.dquantStrength = DquantStrength::kWeak;
       s.variableTransform = true;
     },
     -1, false, 28.0, 5, 10},
    {"Dquant_strong_q8_intraAfterCut", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 8;
       s.dquantPictures = kDquantIntra | kDquantInter | kDquantBidirectional;
       s.dquantStrength = DquantStrength::kStrong;
       s.sceneChangeKeys = false;
       // Intra candidates weighed with their best levels: the cut then codes intra macroblocks.
       s.complexity = 3;
     },
     2, false, 28.0, 5, 15, 3},
    {"Dquant_strong_q31_nonuniform", 176, 144, 4,
     [](Settings& s) {
       // 31 is the coarsest quantiser there is, so the requantised macroblocks this case demands
       // can only go finer.
       s.quantizer = 31;
       s.nonUniformQuantizer = true;
       s.dquantPictures = kDquantInter;
       s.dquantStrength = DquantStrength::kStrong;
     }},
    {"Dquant_halfQp_quality87", 176, 144, 4,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kQuality;
       s.quality = 87;
       s.dquantPictures = kDquantInter;
     },
     -1, false, 28.0, 5, 4},
    {"Dquant_halfQp_perMb_intraAfterCut", 350, 242, 4,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kQuality;
       s.quality = 60;  // PQUANT 8 with HALFQP
       s.dquantPictures = kDquantInter;
       s.dquantStrength = DquantStrength::kStrong;
       s.sceneChangeKeys = false;
     },
     2, false, 28.0, 5, 6, 3},
    {"Dquant_perceptual_q12_loopFilter_overlap", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 12;
       // No dquantPictures is set here, yet the Dquant prefix still demands requantised
       // macroblocks, so this setting alone has to bring them about.
       s.perceptual = true;
       s.loopFilter = true;
       s.overlap = true;
     },
     -1, false, 28.0, 5, 2},
    {"Dquant_intraAfterCut_q9_odd", 350, 242, 3,
     [](Settings& s) {
       s.quantizer = 9;
       // With no flat edges and a cut at frame 1, the case expects 4, the two-level form where
       // each macroblock picks one of two quantisers.
       s.dquantPictures = kDquantInter;
       s.dquantStrength = DquantStrength::kStrong;
       s.sceneChangeKeys = false;
       s.loopFilter = true;
       s.overlap = true;
     },
     1, false, 28.0, 5, 0, 4},
    {"Dquant_intraAfterCut_q3_threads4", 176, 144, 3,
     [](Settings& s) {
       s.quantizer = 3;
       // The same kind of cut at a fine quantiser, but expecting profile 3, in which macroblocks
       // choose individually.
       s.dquantPictures = kDquantInter;
       s.sceneChangeKeys = false;
       s.threads = 4;
     },
     1, false, 28.0, 5, 3},
    {"Dquant_fourEdges_q6", 176, 144, 3,
     [](Settings& s) {
       s.quantizer = 6;
       // An edge value of 15 goes with DQPROFILE 0, which requantises all four picture edges.
       s.dquantPictures = kDquantInter;
     },
     -1, false, 28.0, 5, 15, 0},
    {"Dquant_doubleEdge_q14", 176, 144, 3,
     [](Settings& s) {
       s.quantizer = 14;
       // An edge value of 6 goes with DQPROFILE 1, which covers two adjoining edges.
       s.dquantPictures = kDquantInter;
     },
     -1, false, 28.0, 5, 6, 1},
    {"Dquant_singleEdge_q7_odd", 350, 242, 3,
     [](Settings& s) {
       s.quantizer = 7;
       // An edge value of 2 goes with DQPROFILE 2, a single edge. The odd size puts part of the
       // border macroblocks outside the picture.
       s.dquantPictures = kDquantInter;
     },
     -1, false, 28.0, 5, 2, 2},
    // The encoder's own strength: the noise new in every frame goes coarser, in one step or by
    // macroblock.
    {"Dquant_auto_renewedNoise_q8", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 8;
       s.dquantPictures = kDquantInter;
       // The 48-pixel square at (48, 48) covers exactly 3 by 3 macroblocks. Noise that is new in
       // every frame can't be predicted from the last one, so the PSNR bound is lowered to 20.
       s.dquantStrength = DquantStrength::kConservative;
     },
     -1, false, 20.0, 5, 0, -1, false, 48},
    {"Dquant_auto_renewedNoise_cbr_loopFilter_variableTransform_threads4", 176, 144, 6,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kCbr;
       s.bitRate = 300000;
       s.dquantPictures = kDquantInter;
       // The square of 40 pixels ends at 88, halfway through a macroblock, so some macroblocks mix
       // noise with background.
       s.dquantStrength = DquantStrength::kConservative;
       s.loopFilter = true;
       s.variableTransform = true;
       s.threads = 4;
       s.complexity = 4;
       s.matchMethod = vantrel::vc1::MatchMethod::kAdaptive;
       s.chromaSearch = true;
     },
     -1, false, 18.0, 5, 0, -1, false, 40},
    {"Dquant_iFramesOnly_noEffect", 64, 48, 3,
     [](Settings& s) {
       s.quantizer = 6;
       // Only intra pictures may change quantiser, so the trailing `true` demands that P pictures
       // show no requantised macroblock and no profile.
       s.dquantPictures = kDquantIntra;
     },
     -1, false, 28.0, 5, 0, -1, true},
    // 80 pixels a frame, beyond the smallest MV range: found by the widened radius.
    {"AdaptiveSearchRange_fastPan", 352, 96, 4,
     [](Settings& s) {
       s.quantizer = 8;
       s.mvRange = 3;
       // No searchRangePixels is given, unlike in the other fast pans, so finding the motion is
       // left to the adaptive radius.
       s.adaptiveSearchRange = true;
       s.complexity = 3;
     },
     -1, false, 28.0, 320},
    {"Prefilters_all_odd", 350, 242, 4,
     [](Settings& s) {
       s.quantizer = 6;
       // The filters alter the picture before coding while PSNR is taken against the unfiltered
       // frame, so the bound is 24 instead of 28. The decoders are unaffected, as they are
       // compared with the reconstruction.
       s.denoise = true;
       s.medianFilter = true;
       s.noisyEdgeRemoval = true;
       s.loopFilter = true;
     },
     2, false, 24.0},
    {"Prefilters_denoise_cbr", 176, 144, 5,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kCbr;
       s.bitRate = 200000;
       s.denoise = true;
     },
     -1, false, 24.0},
    // Levels chosen on rate and distortion (from complexity 2): every level and escape form, at
    // the extremes of the quantiser, in I and P pictures and in intra macroblocks of P pictures.
    {"RdLevels_P_q1_escapes_intraAfterCut", 64, 48, 4,
     [](Settings& s) {
       s.quantizer = 1;
       s.sceneChangeKeys = false;
     },
     2},
    {"VariableTransform_rdLevels_odd", 90, 70, 5,
     [](Settings& s) {
       // 90x70 rounds up to 6 by 5 macroblocks, or 96x80, so both the right and the bottom edge
       // are partly padding.
       s.quantizer = 5;
       s.variableTransform = true;
       s.loopFilter = true;
     }},
    {"VariableTransform_rdLevels_complexity1_plainLevels", 90, 70, 4,
     [](Settings& s) {
       s.quantizer = 5;
       s.variableTransform = true;
       // Below complexity 2, where levels start to be chosen on rate and distortion, so this
       // covers the plain choice at the same size and quantiser as the case before.
       s.complexity = 1;
     }},
    {"VariableTransform_rdLevels_cbr_complexity5_intraAfterCut", 176, 144, 5,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kCbr;
       s.bitRate = 400000;
       s.variableTransform = true;
       s.loopFilter = true;
       s.complexity = 5;
       s.sceneChangeKeys = false;
     },
     3},
    {"RdLevels_nonUniform_q9_overlap_odd", 120, 88, 4,
     [](Settings& s) {
       s.quantizer = 9;
       s.nonUniformQuantizer = true;
       s.overlap = true;
       s.variableTransform = true;
     }},
};

// The generator names each test after its case instead of a running number, so a single one can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Tools, BitExact, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
