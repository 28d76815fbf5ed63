// Advanced-profile (WVC1) streams through libavcodec's VC-1 decoder: every picture equals the
// encoder's reconstruction, with and without the decoder's bit-exact flag, for a table of tool
// combinations and sizes; and the framing the decoder finds the headers and pictures by.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "codecs/vc1/advanced_headers.h"
#include "codecs/vc1/encoder.h"
#include "codecs/vc1/start_codes.h"
#include "tests/vc1/decoder_oracle.h"
#include "tests/vc1/synthetic_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using vantrel::vc1::Encoder;
using vantrel::vc1::MotionPrecision;
using vantrel::vc1::Packet;
using vantrel::vc1::Profile;
using vantrel::vc1::Settings;
using vantrel::vc1::Status;
using vc1test::OracleCodec;

// Rows of kCases fill this struct by position, so the field order is part of the table. The tail
// "-1, 5, 26.0, true" sets cutAt, panX, minPsnr and woven. A new field belongs at the end with a
// default, or the existing rows shift onto the wrong members.
struct Case {
  // More than a label: the test body looks for substrings and prefixes in it to decide which
  // macroblock kinds the stream must contain. It also becomes the GoogleTest parameter name, so it
  // has to be unique and made of letters, digits and underscores.
  const char* name;
  int width;
  int height;
  int frames;
  // Runs after width, height and profile are set and just before the encoder is created, so a row
  // can override those as well.
  std::function<void(Settings&)> tune;
  int cutAt = -1;         // frames from here on show another picture
  // The default of 5 is 1.25 pixels a frame, so following the background takes sub-pixel
  // interpolation. It reaches the progressive clip only; woven frames take no pan.
  int panX = 5;           // background motion, quarter pixels a frame
  // Rows expected to lose quality lower it: 26 for the field pictures, 18 at quantiser 31, 12
  // where whole pictures are skipped.
  double minPsnr = 28.0;  // a lower bound on every reconstruction's luma PSNR
  bool woven = false;     // interlaced source: the two fields show different moments
  // Not a count of edges: the four-edge row passes 15, the double-edge row 6 and the single-edge
  // row 1. Like the pan, it acts on the progressive clip only.
  int flatEdges = 0;      // picture edges whose outermost macroblocks are flat
  // Quantisers by macroblock in I pictures: the DQPROFILE (4 for the two-level form) some I
  // picture must use, -1 for any.
  int intraDquantProfile = -1;
  // A value of 0 or more also makes the test demand both interlaced and progressive P pictures.
  int wovenFrom = -1;     // frames from here on are woven
  // Exclusive end: wovenFrom 2 with wovenTo 4 weaves frames 2 and 3. The default lies beyond the
  // length of every clip in the table.
  int wovenTo = 1 << 30;  // ... up to here
  // Compared exactly when it is 0 or more. It then also turns off the check that a woven clip uses
  // the field transform.
  int fieldFrames = -1;   // frames that must be coded as two field pictures (-1: any number)
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Case. Without it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The fixture holds no state: each case builds its own encoder, decoders and clips in the test
// body, so cases can run alone or in any order.
class AdvancedBitExact : public ::testing::TestWithParam<Case> {};

// Encodes a clip frame by frame and hands each packet, with the encoder's own reconstruction, to
// two decoders that must arrive at the same picture. Packet statistics are summed on the way.
// After the loop they show whether the stream really contained the tools the case is named for,
// since a stream without them would match just as well.
TEST_P(AdvancedBitExact, DecoderPicturesEqualReconstruction) {
  const Case& c = GetParam();
  Settings settings;
  settings.width = c.width;
  settings.height = c.height;
  settings.profile = Profile::kAdvanced;
  c.tune(settings);
  std::string error;
  std::unique_ptr<Encoder> encoder = Encoder::Create(settings, &error);
  ASSERT_TRUE(encoder) << error;
  // Both decoders are set up from this data alone, before any packet, so errors in the headers
  // show up in InitError.
  const std::vector<uint8_t> privateData = encoder->CodecPrivateData();
  vc1test::DecoderOracle exact(privateData, OracleCodec::kVc1, c.width, c.height, true);
  vc1test::DecoderOracle fast(privateData, OracleCodec::kVc1, c.width, c.height, false);
  ASSERT_EQ(exact.InitError(), "");
  ASSERT_EQ(fast.InitError(), "");
  // Both sources are built for every case, and each frame of the loop picks one of them. That lets
  // a single stream mix progressive and combed frames.
  vc1test::SyntheticVideo video(c.width, c.height, c.panX);
  vc1test::WovenVideo woven(c.width, c.height);
  int keyFrames = 0;
  // Counts P pictures without a single coded macroblock, which is how a skipped picture appears in
  // the statistics.
  int skippedPictures = 0;
  int fieldMbs = 0;
  int intraRequantized = 0;
  int fieldFrames = 0;
  std::set<int> intraDquantProfiles;
  // Done before the loop so that the first frame, a key frame, already has the flat edges.
  video.FlattenEdges(c.flatEdges);
  // Sums over the pictures that are not key frames. The checks on MVs, small transforms and intra
  // macroblocks read this, so that what a key frame contains cannot satisfy them.
  vantrel::vc1::PictureStats inP;
  int interlacedP = 0;
  int progressiveP = 0;
  for (int n = 0; n < c.frames; ++n) {
    // With wovenFrom 2, wovenTo 4 and five frames, frames 2 and 3 are woven while 0, 1 and 4 come
    // from the progressive clip.
    const bool wovenFrame = c.woven || (c.wovenFrom >= 0 && n >= c.wovenFrom && n < c.wovenTo);
    // The cut flag goes to the progressive clip alone: a case with both woven and cutAt set would
    // show no cut.
    const vantrel::vc1::FrameView frame =
        wovenFrame ? woven.Frame(n) : video.Frame(n, c.cutAt >= 0 && n >= c.cutAt);
    // One frame goes in and one packet must come out at once. The checks below depend on it,
    // because Reconstruction() is compared with the packet just received.
    ASSERT_EQ(encoder->SendFrame(&frame, n), Status::kOk);
    Packet packet;
    ASSERT_EQ(encoder->ReceivePacket(&packet), Status::kOk);
    keyFrames += packet.key ? 1 : 0;
    fieldMbs += packet.stats.fieldMbs;
    // A frame coded as two fields arrives as one packet, so this counts frames, not fields: four
    // such frames give 4, not 8.
    fieldFrames += packet.stats.fieldPair;
    if (packet.key) {
      intraRequantized += packet.stats.requantizedMbs;
      // A negative profile means there is none to record. The two-level form is stored as 4, a
      // value the two-bit DQPROFILE cannot take, so that it stays distinct from the ordinary forms
      // in the set.
      if (packet.stats.dquantProfile >= 0)
        intraDquantProfiles.insert(packet.stats.dquantBilevel ? 4 : packet.stats.dquantProfile);
    } else {
      inP.intraMbs += packet.stats.intraMbs;
      inP.interMbs += packet.stats.interMbs;
      inP.fourMvMbs += packet.stats.fourMvMbs;
      inP.smallTransforms += packet.stats.smallTransforms;
      inP.fieldMbs += packet.stats.fieldMbs;
      inP.fieldMvMbs += packet.stats.fieldMvMbs;
      // Index 0 counts macroblocks predicted from the field of the same parity, index 1 those from
      // the other parity.
      for (int r = 0; r < 2; ++r)
        inP.fieldReferenceMbs[r] += packet.stats.fieldReferenceMbs[r];
      (packet.stats.interlacedFrame ? interlacedP : progressiveP) += 1;
    }
    // A decoder agreeing with a broken reconstruction would pass the checks below.
    EXPECT_GT(vc1test::LumaPsnr(frame, encoder->Reconstruction(), c.width, c.height), c.minPsnr);
    // The sum is compared with zero before the && applies, so a key frame does not count here
    // whatever its statistics say.
    skippedPictures += !packet.key && packet.stats.interMbs + packet.stats.intraMbs == 0;
    // Fatal, unlike the PSNR check: later P pictures predict from this one, so a single mismatch
    // would spread and hide the frame where it began. An empty string means agreement.
    ASSERT_EQ(exact.Check(packet, encoder->Reconstruction()), "") << "bit-exact decoder";
    ASSERT_EQ(fast.Check(packet, encoder->Reconstruction()), "") << "default decoder";
  }
  // Called once, after the last packet; anything a decoder reports at the end of the stream fails
  // the case like a mismatch inside the loop.
  ASSERT_EQ(exact.Finish(), "") << "bit-exact decoder";
  ASSERT_EQ(fast.Finish(), "") << "default decoder";
  // Nothing can be decoded before a key frame, so each stream needs at least one.
  EXPECT_GE(keyFrames, 1);
  // The cases are only worth as much as the macroblock kinds they make the decoder read.
  const std::string name = c.name;
  // The match is case-sensitive. "VariableTransform_q8_loopFilter" is held to this check, while a
  // row spelled with a small v, as in "Fields_PP_q10_overlap_variableTransform_dquant", is not.
  // Renaming a row can therefore add or drop a requirement.
  if (name.find("VariableTransform") != std::string::npos) {
    EXPECT_GT(inP.smallTransforms, 0);
  }
  if (name.find("FourMv") != std::string::npos) {
    EXPECT_GT(inP.fourMvMbs, 0);
  }
  // Interlaced P pictures under overlap smoothing have no intra macroblocks.
  if (c.cutAt > 0 && name.find("noIntra") == std::string::npos) {
    // Key frames are not in inP, so the intra macroblocks have to sit in P pictures. A cut
    // answered by a key frame alone would not satisfy this.
    EXPECT_GT(inP.intraMbs, 0);
  }
  // Both key frames and P pictures count. In the mixed clip that expects 1, two of five frames are
  // woven but just one of them may go out as a field pair.
  if (c.fieldFrames >= 0) {
    EXPECT_EQ(fieldFrames, c.fieldFrames);
  }
  // P fields with two references: macroblocks predict from either field.
  if (name.find("TwoRef") != std::string::npos) {
    // The sums run over the whole clip, so one macroblock of each kind anywhere is enough. A
    // stream that used one parity throughout would fail, though the decoders might agree on it.
    EXPECT_GT(inP.fieldReferenceMbs[0], 0) << "same parity";
    EXPECT_GT(inP.fieldReferenceMbs[1], 0) << "other parity";
  }
  // Combed pictures take the field transform somewhere, progressive ones rarely.
  if (c.woven && c.fieldFrames < 0) {
    // Here key frames count too, since the field transform is a choice of intra macroblocks as
    // well. Cases with a fixed number of field pictures are left out: in a field picture the lines
    // are already separated, so there is no such choice per macroblock.
    EXPECT_GT(fieldMbs, 0);
  }
  // Interlaced P pictures of combed frames use field MVs and field residuals somewhere.
  if (name.starts_with("InterlacedP")) {
    // The prefix separates these rows from those starting with "Interlaced_", which may code their
    // frames as progressive pictures and are not held to this.
    EXPECT_GT(interlacedP, 0);
    // A progressive clip coded as interlaced P pictures gives no reason for field MVs or field
    // residuals, so only woven clips must show them.
    if (c.woven) {
      EXPECT_GT(inP.fieldMvMbs, 0);
      EXPECT_GT(inP.fieldMbs, 0);
    }
  }
  // A choice per frame: combed frames interlaced, the others progressive.
  if (c.wovenFrom >= 0) {
    EXPECT_GT(interlacedP, 0);
    EXPECT_GT(progressiveP, 0);
  }
  if (name.find("fullBuffer") != std::string::npos) {
    EXPECT_GT(skippedPictures, 0);
  }
  // False for streams made of key frames alone, where no P picture exists to hold inter
  // macroblocks.
  if (keyFrames < c.frames) {
    EXPECT_GT(inP.interMbs, 0);
  }
  if (name.starts_with("IntraDquant")) {
    // The sum covers all key frames of the clip, so one macroblock with a quantiser of its own is
    // enough.
    EXPECT_GT(intraRequantized, 0) << "macroblocks of I pictures off PQUANT";
    // One key frame with the wanted form suffices; the others may use another. Rows that pass -1
    // leave the form to the encoder.
    if (c.intraDquantProfile >= 0) {
      EXPECT_TRUE(intraDquantProfiles.count(c.intraDquantProfile))
          << "DQPROFILE " << c.intraDquantProfile;
    }
  }
}

// Quantisers by macroblock in I pictures, every frame a key frame unless `more` says otherwise.
Case IntraDquantCase(
    const char* name, int width, int height, int q, vantrel::vc1::DquantStrength strength,
    int flatEdges, int profile, std::function<void(Settings&)> more = [](Settings&) {}) {
  // The settings are captured by value because the function object is stored in the table and runs
  // long after this call has returned.
  Case c{name, width, height, 3, [=](Settings& s) {
           s.keyFrameInterval = 1;
           s.quantizer = q;
           // A set of bits: the row with P pictures combines the intra and inter flags with |.
           s.dquantPictures = vantrel::vc1::kDquantIntra;
           s.dquantStrength = strength;
           // Last, so that a row can replace anything set above. The keyFrameInterval3 row does:
           // with three frames it gets one key frame and two P pictures in place of three key
           // frames.
           more(s);
         }};
  // Set by name after the initialiser, as these fields lie behind several defaults that would
  // otherwise have to be spelled out.
  c.flatEdges = flatEdges;
  c.intraDquantProfile = profile;
  return c;
}

// With an interval of 1 every frame is a key frame, so keyFrames equals the frame count and the
// test skips its demand for inter macroblocks.
void IntraOnly(Settings& s, int q) {
  s.keyFrameInterval = 1;
  s.quantizer = q;
}

// The interval of 100 is longer than any clip in the table, so after frame 0 the interval forces
// no further key frame and the rest can be P pictures.
void InterlacedP(Settings& s, int q) {
  s.interlaced = true;
  s.quantizer = q;
  s.keyFrameInterval = 100;
}

// Field pictures: every frame (or, per frame, where the frame is combed) as two fields.
Case FieldCase(const char* name, int width, int height, int frames, int fieldFrames,
               std::function<void(Settings&)> more,
               vantrel::vc1::FieldCoding coding = vantrel::vc1::FieldCoding::kAlways) {
  // As in IntraDquantCase, the row's own settings run last and win, and the values are captured by
  // copy because they outlive this call.
  Case c{name, width, height, frames, [=](Settings& s) {
           // Interlaced rows of the table use heights that are multiples of 16, such as 144, 240
           // and 96. Encoder::Create refuses an interlaced height of 136, as the refusal test
           // below shows.
           s.interlaced = true;
           s.fieldCoding = coding;
           more(s);
         }};
  // Rows that need a cut, a pan or flat edges switch this off again, because those exist in the
  // progressive clip only.
  c.woven = true;
  c.minPsnr = 26.0;
  c.fieldFrames = fieldFrames;
  return c;
}

// Each row becomes one test. Most rows are plain initialisers or helper calls. Rows that must
// change a field after the helper has run use a lambda called on the spot, which returns the
// finished Case.
const Case kCases[] = {
    FieldCase("Fields_II_q4", 176, 144, 2, 2, [](Settings& s) { IntraOnly(s, 4); }),
    FieldCase("Fields_II_q1_oneRowPerField", 48, 32, 2, 2, [](Settings& s) { IntraOnly(s, 1); }),
    FieldCase("Fields_II_q9_oddWidth_threads4", 350, 48, 2, 2,
              [](Settings& s) {
                // 350 is not a multiple of 16: it takes 22 macroblocks a row, the last with 14
                // real columns. Each field of the 48 rows has 24, so its second macroblock row is
                // half filled.
                IntraOnly(s, 9);
                s.threads = 4;
              }),
    FieldCase("Fields_II_q10_loopFilter_overlap", 176, 144, 2, 2,
              [](Settings& s) {
                IntraOnly(s, 10);
                s.loopFilter = true;
                s.overlap = true;
              }),
    FieldCase("Fields_II_q5_loopFilter_condOver_dquant", 176, 144, 2, 2,
              [](Settings& s) {
                IntraOnly(s, 5);
                s.loopFilter = true;
                s.overlap = true;
                s.dquantPictures = vantrel::vc1::kDquantIntra;
              }),
    FieldCase("Fields_PP_q6", 176, 144, 4, 4, [](Settings& s) { s.quantizer = 6; }),
    FieldCase("Fields_PP_q8_oddWidth_threads4", 350, 96, 3, 3,
              [](Settings& s) {
                s.quantizer = 8;
                s.threads = 4;
              }),
    FieldCase("Fields_PP_q12_halfPelBilinear_loopFilter", 176, 144, 4, 4,
              [](Settings& s) {
                s.quantizer = 12;
                s.precision = MotionPrecision::kHalfPelBilinear;
                s.loopFilter = true;
              }),
    FieldCase("Fields_PP_q14_halfPelBicubic_extendedMvRange", 176, 144, 3, 3,
              [](Settings& s) {
                s.quantizer = 14;
                s.precision = MotionPrecision::kHalfPelBicubic;
                s.mvRange = 1;
              }),
    FieldCase("Fields_PP_q10_overlap_variableTransform_dquant", 176, 144, 3, 3,
              [](Settings& s) {
                s.quantizer = 10;
                s.overlap = true;
                s.variableTransform = true;
                s.dquantPictures = vantrel::vc1::kDquantInter;
              }),
    FieldCase("Fields_PP_dmvHorizontal_q6", 176, 144, 3, 3, [](Settings& s) {
      s.quantizer = 6;
      // The rows use 1 for a wider horizontal differential range, 2 for vertical and 3 for both,
      // so the value acts as two flags.
      s.dmvCoding = 1;
    }),
    FieldCase("Fields_PP_dmvVertical_q8_extendedMvRange", 176, 144, 3, 3,
              [](Settings& s) {
                s.quantizer = 8;
                s.dmvCoding = 2;
                s.mvRange = 2;
              }),
    FieldCase("Fields_PP_dmvBoth_q14_halfPelBicubic_threads4", 176, 144, 3, 3,
              [](Settings& s) {
                s.quantizer = 14;
                s.dmvCoding = 3;
                s.precision = MotionPrecision::kHalfPelBicubic;
                s.threads = 4;
              }),
    // Two reference fields: each macroblock of a P field predicts from either of the two
    // latest fields.
    FieldCase("Fields_PP_TwoRef_q6", 176, 144, 4, 4,
              [](Settings& s) {
                s.quantizer = 6;
                // "TwoRef" in the name goes with this setting: it makes the test demand
                // macroblocks predicted from both parities.
                s.fieldTwoReferences = true;
              }),
    FieldCase("Fields_PP_TwoRef_q8_oddWidth_threads4", 350, 96, 3, 3,
              [](Settings& s) {
                s.quantizer = 8;
                s.threads = 4;
                s.fieldTwoReferences = true;
              }),
    FieldCase("Fields_PP_TwoRef_q12_halfPelBilinear_loopFilter", 176, 144, 4, 4,
              [](Settings& s) {
                s.quantizer = 12;
                s.precision = MotionPrecision::kHalfPelBilinear;
                s.loopFilter = true;
                s.fieldTwoReferences = true;
              }),
    FieldCase("Fields_PP_TwoRef_q4_loopFilter_complexity3", 176, 144, 3, 3,
              [](Settings& s) {
                s.quantizer = 4;
                s.loopFilter = true;
                s.complexity = 3;
                s.fieldTwoReferences = true;
              }),
    FieldCase("Fields_PP_TwoRef_q14_halfPelBicubic_extendedMvRange", 176, 144, 3, 3,
              [](Settings& s) {
                s.quantizer = 14;
                s.precision = MotionPrecision::kHalfPelBicubic;
                s.mvRange = 1;
                s.fieldTwoReferences = true;
              }),
    FieldCase("Fields_PP_TwoRef_dmvBoth_q10_overlap_variableTransform", 176, 144, 3, 3,
              [](Settings& s) {
                s.quantizer = 10;
                s.dmvCoding = 3;
                s.overlap = true;
                s.variableTransform = true;
                s.fieldTwoReferences = true;
              }),
    FieldCase("Fields_PP_TwoRef_dmvVertical_q8_extendedMvRange", 176, 144, 3, 3,
              [](Settings& s) {
                s.quantizer = 8;
                s.dmvCoding = 2;
                s.mvRange = 2;
                s.fieldTwoReferences = true;
              }),
    [] {
      Case c = FieldCase("Fields_PP_TwoRef_cut_intraMbs_q9_dquant", 176, 144, 4, 4,
                         [](Settings& s) {
                           s.quantizer = 9;
                           // Keeps the frame at the cut a P picture, so its new content has to be
                           // coded as intra macroblocks there.
                           s.sceneChangeKeys = false;
                           s.dquantPictures = vantrel::vc1::kDquantInter;
                           s.fieldTwoReferences = true;
                         });
      // Needed for the cut to happen at all, since woven frames ignore it. With cutAt 2, frames 2
      // and 3 show the other picture.
      c.woven = false;
      c.cutAt = 2;
      return c;
    }(),
    // 4MV macroblocks refer to the field of the same parity, beside 1MV ones towards either.
    FieldCase("Fields_PP_TwoRef_FourMv_q4_oddWidth_loopFilter_threads4", 350, 96, 4, 4,
              [](Settings& s) {
                s.quantizer = 4;
                s.loopFilter = true;
                s.complexity = 3;
                s.threads = 4;
                s.fieldTwoReferences = true;
              }),
    FieldCase("Fields_PP_TwoRef_FourMv_q5_dmvBoth_oneMacroblockWide", 16, 64, 4, 4,
              [](Settings& s) {
                // A picture 16 pixels wide has one macroblock a row, so no left or right neighbour
                // exists for MV prediction. Each field of 32 rows has two macroblock rows.
                s.quantizer = 5;
                s.complexity = 3;
                s.dmvCoding = 3;
                s.fieldTwoReferences = true;
              }),
    // A fast pan: MV differentials beyond the size classes go out as escapes, whose vertical
    // part carries the predictor flag.
    [] {
      Case c = FieldCase("Fields_PP_TwoRef_fastPan_q8_extendedMvRange", 176, 144, 4, 4,
                         [](Settings& s) {
                           s.quantizer = 8;
                           s.mvRange = 1;
                           s.fieldTwoReferences = true;
                         });
      c.woven = false;
      // 120 quarter pixels is 30 pixels a frame; the clip has to be the progressive one for the
      // pan to apply.
      c.panX = 120;
      return c;
    }(),
    // A still picture with flat areas: neighbours with the same MV towards different fields,
    // whose edge the loop filter treats as one between different MVs.
    [] {
      Case c = FieldCase("Fields_PP_TwoRef_still_flatEdges_loopFilter_q10", 176, 144, 3, 3,
                         [](Settings& s) {
                           s.quantizer = 10;
                           s.loopFilter = true;
                           s.fieldTwoReferences = true;
                         });
      c.woven = false;
      c.panX = 0;
      c.flatEdges = 4;
      return c;
    }(),
    // The same with progressive pictures in the choice: progressive, field and interlaced
    // pictures predict from each other.
    [] {
      Case c = FieldCase(
          "Fields_videoType4_mixedClip_q7", 176, 144, 6, -1,
          [](Settings& s) {
            s.quantizer = 7;
            s.sceneChangeKeys = false;
            s.frameTypePerPicture = true;
          },
          vantrel::vc1::FieldCoding::kPerFrame);
      // Frames 1 to 3 are woven, 0, 4 and 5 progressive. The number of field pairs is left open by
      // the -1 above, but the wovenFrom check still demands both interlaced and progressive P
      // pictures.
      c.woven = false;
      c.wovenFrom = 1;
      c.wovenTo = 4;
      return c;
    }(),
    FieldCase("Fields_PP_FourMv_q4_oddWidth_loopFilter", 350, 96, 4, 4,
              [](Settings& s) {
                s.quantizer = 4;
                s.loopFilter = true;
                s.complexity = 3;
              }),
    FieldCase("Fields_PP_FourMv_q5_oneMacroblockWide", 16, 64, 4, 4,
              [](Settings& s) {
                s.quantizer = 5;
                s.complexity = 3;
              }),
    // A cut without a key frame: intra macroblocks in P fields.
    [] {
      Case c = FieldCase("Fields_PP_cut_intraMbs_q9_dquant", 176, 144, 4, 4, [](Settings& s) {
        s.quantizer = 9;
        s.sceneChangeKeys = false;
        s.dquantPictures = vantrel::vc1::kDquantInter;
      });
      c.woven = false;
      c.cutAt = 2;
      return c;
    }(),
    // Progressive frames, then combed ones, the first coded as fields (two references, as the
    // runtime codes them) from an interlaced frame, the next as an interlaced frame predicted
    // from those fields.
    [] {
      Case c = FieldCase(
          "Fields_perFrame_mixedClip_q6_loopFilter", 176, 144, 5, 1,
          [](Settings& s) {
            s.fieldTwoReferences = true;
            s.quantizer = 6;
            s.loopFilter = true;
            s.sceneChangeKeys = false;
          },
          vantrel::vc1::FieldCoding::kPerFrame);
      // Frames 2 and 3 are woven and exactly one field pair is expected, so the other combed frame
      // has to go out as an interlaced frame.
      c.woven = false;
      c.wovenFrom = 2;
      c.wovenTo = 4;
      return c;
    }(),
    {"IntraOnly_q4", 176, 144, 2, [](Settings& s) { IntraOnly(s, 4); }},
    {"IntraOnly_q1", 48, 32, 2, [](Settings& s) { IntraOnly(s, 1); }},
    {"IntraOnly_q2", 48, 32, 2, [](Settings& s) { IntraOnly(s, 2); }},
    {"IntraOnly_q9_odd", 350, 242, 2, [](Settings& s) { IntraOnly(s, 9); }},
    {"IntraOnly_q31_nonuniform", 176, 144, 2,
     [](Settings& s) {
       // 31 is the largest PQUANT, a five-bit field.
       IntraOnly(s, 31);
       s.nonUniformQuantizer = true;
     }},
    {"IntraOnly_oneMacroblock", 16, 16, 2, [](Settings& s) { IntraOnly(s, 3); }},
    {"IntraOnly_threads4", 176, 144, 2,
     [](Settings& s) {
       IntraOnly(s, 5);
       s.threads = 4;
     }},
    {"Overlap_condOver_q4", 176, 144, 3,
     [](Settings& s) {
       s.quantizer = 4;
       s.overlap = true;
     }},
    {"Overlap_condOver_q8_loopFilter_odd", 350, 242, 3,
     [](Settings& s) {
       s.quantizer = 8;
       s.overlap = true;
       s.loopFilter = true;
     }},
    {"Overlap_q12_intraAfterCut", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 12;
       s.overlap = true;
       s.sceneChangeKeys = false;
     },
     2},
    {"P_quarterPel_q4", 176, 144, 5,
     [](Settings& s) {
       s.quantizer = 4;
       // Restricts P pictures to one MV a macroblock. Other rows rely on the default: FourMv_q3
       // sets nothing but the quantiser and must still produce 4MV macroblocks.
       s.fourMv = false;
     }},
    {"P_oneMacroblock", 16, 16, 5, [](Settings& s) { s.quantizer = 3; }},
    // Odd sizes are coded at the even size above them.
    {"P_oddWidthAndHeight", 175, 143, 4, [](Settings& s) { s.quantizer = 6; }},
    {"FourMv_q3", 176, 144, 4, [](Settings& s) { s.quantizer = 3; }},
    {"FourMv_q14_odd", 350, 242, 4, [](Settings& s) { s.quantizer = 14; }},
    {"FourMv_loopFilter_fastUvMc_q8_threads4", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 8;
       s.loopFilter = true;
       s.fastChromaMc = true;
       s.threads = 4;
     }},
    {"P_halfPelBicubic_odd", 350, 242, 4,
     [](Settings& s) {
       s.quantizer = 6;
       s.precision = MotionPrecision::kHalfPelBicubic;
     }},
    {"P_halfPelBilinear_q14", 176, 144, 5,
     [](Settings& s) {
       s.quantizer = 14;
       s.precision = MotionPrecision::kHalfPelBilinear;
     }},
    {"P_intraAfterCut_q5_odd", 350, 242, 3,
     [](Settings& s) {
       s.quantizer = 5;
       s.sceneChangeKeys = false;
     },
     1},
    {"LoopFilter_q16_odd", 350, 242, 4,
     [](Settings& s) {
       s.quantizer = 16;
       s.loopFilter = true;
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
       s.threads = 4;
       // Intra candidates weighed with their best levels: the cut then codes intra macroblocks.
       s.complexity = 3;
     },
     2},
    {"ExtendedMvRange1", 352, 96, 4,
     [](Settings& s) {
       // The pan of 320 quarter pixels is 80 pixels a frame. That is beyond the 64 pixels of the
       // default horizontal MV range, hence mvRange 1, and within the search range of 96. At a
       // width of 352, 272 columns still find their match in the previous frame.
       s.quantizer = 8;
       s.mvRange = 1;
       s.searchRangePixels = 96;
     },
     -1, 320},
    {"ExtendedMvRange2_halfPelBilinear", 352, 96, 4,
     [](Settings& s) {
       s.quantizer = 10;
       s.mvRange = 2;
       s.searchRangePixels = 96;
       s.precision = MotionPrecision::kHalfPelBilinear;
     },
     -1, 320},
    {"ExtendedMvRange3_odd", 350, 242, 3,
     [](Settings& s) {
       s.quantizer = 6;
       s.mvRange = 3;
     }},
    {"Interlaced_intraOnly_q4", 176, 144, 2,
     [](Settings& s) {
       IntraOnly(s, 4);
       s.interlaced = true;
     }},
    {"Interlaced_intraOnly_q10_loopFilter_overlap", 176, 144, 2,
     [](Settings& s) {
       IntraOnly(s, 10);
       s.interlaced = true;
       s.loopFilter = true;
       s.overlap = true;
     }},
    {"Interlaced_q5_loopFilter_condOver", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 5;
       s.interlaced = true;
       s.loopFilter = true;
       s.overlap = true;
     }},
    // Progressive frames of an interlaced sequence that chooses per frame: progressive P
    // pictures with 4MV macroblocks.
    {"Interlaced_perPicture_FourMv_q8_oddWidth", 350, 240, 4,
     [](Settings& s) {
       s.quantizer = 8;
       s.interlaced = true;
       s.frameTypePerPicture = true;
       // With four frames this gives key frames at 0 and 2 and P pictures at 1 and 3.
       s.keyFrameInterval = 2;
     }},
    {"Interlaced_halfPelBilinear_q12_threads4", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 12;
       s.interlaced = true;
       s.precision = MotionPrecision::kHalfPelBilinear;
       s.loopFilter = true;
       s.threads = 4;
     }},
    {"Interlaced_wovenFields_q6_loopFilter", 176, 144, 4,
     [](Settings& s) {
       s.quantizer = 6;
       s.interlaced = true;
       s.loopFilter = true;
       s.keyFrameInterval = 2;
     },
     -1, 5, 26.0, true},
    {"Interlaced_wovenFields_q3_intraOnly_threads4", 176, 144, 2,
     [](Settings& s) {
       // The 28.0 in this row repeats the default; it is written out only to reach the woven field
       // behind it.
       IntraOnly(s, 3);
       s.interlaced = true;
       s.threads = 4;
     },
     -1, 5, 28.0, true},
    {"InterlacedP_woven_q6", 176, 144, 5, [](Settings& s) { InterlacedP(s, 6); }, -1, 5, 26.0,
     true},
    {"InterlacedP_woven_q9_loopFilter_threads4", 176, 144, 5,
     [](Settings& s) {
       InterlacedP(s, 9);
       s.loopFilter = true;
       s.threads = 4;
     },
     -1, 5, 26.0, true},
    {"InterlacedP_woven_q4_oddWidth_VariableTransform", 350, 240, 4,
     [](Settings& s) {
       InterlacedP(s, 4);
       s.variableTransform = true;
     },
     -1, 5, 26.0, true},
    {"InterlacedP_woven_q8_VariableTransform_loopFilter", 176, 144, 5,
     [](Settings& s) {
       InterlacedP(s, 8);
       s.variableTransform = true;
       s.loopFilter = true;
     },
     -1, 5, 26.0, true},
    {"InterlacedP_woven_q14_VariableTransform_loopFilter_dquant_oddWidth_threads4", 350, 240, 4,
     [](Settings& s) {
       InterlacedP(s, 14);
       s.variableTransform = true;
       s.loopFilter = true;
       s.dquantPictures = vantrel::vc1::kDquantInter;
       s.threads = 4;
     },
     -1, 5, 24.0, true},
    {"InterlacedP_woven_FourMv_q5_loopFilter", 176, 144, 5,
     [](Settings& s) {
       InterlacedP(s, 5);
       s.loopFilter = true;
     },
     -1, 5, 26.0, true},
    {"InterlacedP_FourMv_q4_progressiveClip", 176, 144, 4, [](Settings& s) { InterlacedP(s, 4); }},
    {"InterlacedP_woven_oneMacroblockTall_q31", 64, 16, 5, [](Settings& s) { InterlacedP(s, 31); },
     -1, 5, 18.0, true},
    // The interlaced P pictures of a rate held picture by picture.
    {"InterlacedP_woven_cbr", 176, 144, 6,
     [](Settings& s) {
       InterlacedP(s, 8);
       s.rateMode = vantrel::vc1::RateMode::kCbr;
       s.bitRate = 80000;
       s.loopFilter = true;
     },
     -1, 5, 20.0, true},
    {"InterlacedP_woven_oneMacroblockWide", 16, 64, 6, [](Settings& s) { InterlacedP(s, 5); }, -1,
     5, 26.0, true},
    {"InterlacedP_woven_dquant_q10", 176, 144, 4,
     [](Settings& s) {
       InterlacedP(s, 10);
       s.dquantPictures = vantrel::vc1::kDquantInter;
       s.dquantStrength = vantrel::vc1::DquantStrength::kStrong;
     },
     -1, 5, 26.0, true},
    {"InterlacedP_intraAfterCut_q5_loopFilter", 176, 144, 4,
     [](Settings& s) {
       InterlacedP(s, 5);
       s.loopFilter = true;
       s.sceneChangeKeys = false;
     },
     2},
    {"InterlacedP_overlap_q12_noIntraAfterCut", 176, 144, 4,
     [](Settings& s) {
       // The "noIntra" in the name lifts the demand for intra macroblocks after the cut. The new
       // picture then has to be coded from an unrelated reference, hence the lower PSNR bound of
       // 20.
       InterlacedP(s, 12);
       s.overlap = true;
       s.sceneChangeKeys = false;
     },
     2, 5, 20.0},
    {"InterlacedP_woven_dmvRange1", 176, 144, 4,
     [](Settings& s) {
       InterlacedP(s, 6);
       s.dmvCoding = 1;
     },
     -1, 40, 26.0, true},
    {"InterlacedP_woven_dmvRange2_mvRange1", 176, 144, 4,
     [](Settings& s) {
       InterlacedP(s, 8);
       s.dmvCoding = 2;
       s.mvRange = 1;
     },
     -1, 40, 26.0, true},
    {"InterlacedP_woven_dmvRange3_q3", 176, 144, 4,
     [](Settings& s) {
       InterlacedP(s, 3);
       s.dmvCoding = 3;
     },
     -1, 40, 26.0, true},
    {"InterlacedP_perPicture_mixedClip", 176, 144, 6,
     [](Settings& s) {
       // The values at the end of this row reach wovenFrom = 3 and leave wovenTo open: frames 0 to
       // 2 are progressive and 3 to 5 woven.
       InterlacedP(s, 6);
       s.frameTypePerPicture = true;
     },
     -1, 5, 26.0, false, 0, -1, 3},
    {"Cbr_fullBufferSkipsPictures", 176, 144, 8,
     [](Settings& s) {
       // Half a second at 14000 bits a second is 7000 bits, or 875 bytes. The test requires that
       // so small a buffer makes the encoder skip pictures, and the PSNR bound of 12 allows for
       // old pictures being repeated.
       s.rateMode = vantrel::vc1::RateMode::kCbr;
       s.bitRate = 14000;
       s.bufferMs = 500;
       s.variableTransform = true;
       s.loopFilter = true;
     },
     -1, 5, 12.0},
    {"Cbr_lowRate", 176, 144, 6,
     [](Settings& s) {
       s.rateMode = vantrel::vc1::RateMode::kCbr;
       s.bitRate = 200000;
       s.loopFilter = true;
     }},
    // The planner's choice of form, whichever it is on this clip (no synthetic clip of ours makes
    // it send a quantiser per macroblock in I pictures, where every macroblock pays for one).
    IntraDquantCase("IntraDquant_strong_q8", 176, 144, 8, vantrel::vc1::DquantStrength::kStrong, 15,
                    -1),
    IntraDquantCase("IntraDquant_fourEdges_q6", 176, 144, 6, vantrel::vc1::DquantStrength::kMedium,
                    15, 0),
    IntraDquantCase("IntraDquant_doubleEdge_q14_loopFilter", 176, 144, 14,
                    vantrel::vc1::DquantStrength::kMedium, 6, 1,
                    [](Settings& s) { s.loopFilter = true; }),
    IntraDquantCase("IntraDquant_singleEdge_q7_odd", 350, 242, 7,
                    vantrel::vc1::DquantStrength::kMedium, 1, 2),
    IntraDquantCase("IntraDquant_bilevel_q10_threads4", 176, 144, 10,
                    vantrel::vc1::DquantStrength::kMedium, 5, 4,
                    [](Settings& s) { s.threads = 4; }),
    // Steps 1 and 2 send their DC differentials with extra bits.
    IntraDquantCase("IntraDquant_strong_q3", 176, 144, 3, vantrel::vc1::DquantStrength::kStrong, 15,
                    -1),
    // HALFQP holds for the macroblocks at PQUANT in the edge and two-level forms only.
    IntraDquantCase("IntraDquant_halfQp_quality70", 176, 144, 6,
                    vantrel::vc1::DquantStrength::kStrong, 15, -1,
                    [](Settings& s) {
                      s.rateMode = vantrel::vc1::RateMode::kQuality;
                      s.quality = 70;
                    }),
    IntraDquantCase("IntraDquant_overlap_q6_loopFilter", 176, 144, 6,
                    vantrel::vc1::DquantStrength::kStrong, 15, -1,
                    [](Settings& s) {
                      s.overlap = true;
                      s.loopFilter = true;
                    }),
    IntraDquantCase("IntraDquant_overlap_q11_nonuniform", 176, 144, 11,
                    vantrel::vc1::DquantStrength::kStrong, 15, -1,
                    [](Settings& s) {
                      s.overlap = true;
                      s.nonUniformQuantizer = true;
                    }),
    IntraDquantCase("IntraDquant_interlaced_q8", 176, 144, 8, vantrel::vc1::DquantStrength::kStrong,
                    15, -1, [](Settings& s) { s.interlaced = true; }),
    // Every picture type: the P pictures predict from I pictures of many quantisers.
    IntraDquantCase("IntraDquant_withP_q9_keyInterval3", 176, 144, 9,
                    vantrel::vc1::DquantStrength::kStrong, 15, -1,
                    [](Settings& s) {
                      s.keyFrameInterval = 3;
                      s.dquantPictures = vantrel::vc1::kDquantIntra | vantrel::vc1::kDquantInter;
                    }),
};

// The name function makes each row selectable by name in a test filter, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Tools, AdvancedBitExact, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The unit is the payload with its escape bytes added, without the four start-code bytes, which
// the test puts in front itself.
struct EscapeCase {
  const char* name;
  std::vector<uint8_t> payload;
  std::vector<uint8_t> unit;  // after the start code
};

// A byte of 0 to 3 after two zeros gets a 0x03 put before it, so that no start-code prefix can
// arise inside a unit. A byte of 4 or more needs none.
TEST(StartCodes, PayloadNeverHoldsAStartCodePrefix) {
  // In "runOfZeros" the count of zeros restarts after each inserted byte: five zeros and a 05
  // become 00 00 03 00 00 03 00 05, where the last zero stands alone and 05 needs no escape. In
  // "lastByteZero" a closing 03 keeps the final zero from merging with the zeros of the next start
  // code.
  const EscapeCase cases[] = {
      {"plain", {0x12, 0x00, 0x34}, {0x12, 0x00, 0x34}},
      {"twoZerosThenLow",
       {0x00, 0x00, 0x01, 0x00, 0x00, 0x03},
       {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x03}},
      {"twoZerosThenHigh", {0x00, 0x00, 0x04}, {0x00, 0x00, 0x04}},
      {"runOfZeros",
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x05},
       {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x05}},
      {"lastByteZero", {0x80, 0x00}, {0x80, 0x00, 0x03}},
  };
  for (const EscapeCase& c : cases) {
    // AppendUnit adds to the end of its output, so the vector starts empty to make it hold exactly
    // one unit.
    std::vector<uint8_t> out;
    vantrel::vc1::AppendUnit(out, vantrel::vc1::StartCode::kFrame, c.payload);
    std::vector<uint8_t> expected = {0x00, 0x00, 0x01, 0x0D};
    expected.insert(expected.end(), c.unit.begin(), c.unit.end());
    EXPECT_EQ(out, expected) << c.name;
  }
}

TEST(AdvancedHeaders, KeyFramesCarryAnEntryPointAndEveryPictureAFrameStartCode) {
  Settings s;
  s.width = 64;
  s.height = 48;
  s.profile = Profile::kAdvanced;
  // With four frames, frames 0 and 3 are key frames, so the loop sees a repeated key frame as well
  // as the first.
  s.keyFrameInterval = 3;
  std::string error;
  std::unique_ptr<Encoder> encoder = Encoder::Create(s, &error);
  ASSERT_TRUE(encoder) << error;
  const std::vector<uint8_t> privateData = encoder->CodecPrivateData();
  // One leading byte, then the sequence header; the entry point follows it.
  ASSERT_GE(privateData.size(), 16u);
  // The leading byte gives the number of bytes that follow it.
  EXPECT_EQ(privateData[0], privateData.size() - 1);
  EXPECT_EQ(std::vector<uint8_t>(privateData.begin() + 1, privateData.begin() + 5),
            (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x0F}));
  // Byte 0 is the length and bytes 1 to 4 the start code, so byte 5 opens the sequence header. Its
  // top two bits are the profile, where 3 means Advanced.
  EXPECT_EQ(privateData[5] >> 6, 3) << "PROFILE";
  vc1test::SyntheticVideo video(64, 48);
  for (int n = 0; n < 4; ++n) {
    const vantrel::vc1::FrameView frame = video.Frame(n);
    ASSERT_EQ(encoder->SendFrame(&frame, n), Status::kOk);
    Packet packet;
    ASSERT_EQ(encoder->ReceivePacket(&packet), Status::kOk);
    // Fatal, because the comparison below reads the first four bytes.
    ASSERT_GE(packet.data.size(), 8u);
    // A key packet opens with the entry point, 0x0E, any other with the frame itself, 0x0D. The
    // sequence header, 0x0F, is looked for in the private data only.
    const uint8_t first = packet.key ? 0x0E : 0x0D;
    EXPECT_EQ(std::vector<uint8_t>(packet.data.begin(), packet.data.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x00, 0x01, first}))
        << "frame " << n;
    EXPECT_EQ(packet.key, n % 3 == 0) << "frame " << n;
  }
}

struct HeaderCase {
  int width;
  int height;
  int rateNum;
  int rateDen;
  int codedWidth;  // what the decoder takes from the entry point
  int codedHeight;
};

// The sequence header's fields as libavcodec's VC-1 decoder reads them from the private data.
TEST(AdvancedHeaders, DecoderReadsSizeRateAndAspectFromThePrivateData) {
  // The last row checks two conversions at once: 175x143 is rounded up to even sizes, and 12.5 fps
  // is 400 units of 1/32, a whole number, so the rate can be compared exactly.
  const HeaderCase cases[] = {
      {176, 144, 25, 1, 176, 144},
      {350, 242, 30000, 1001, 350, 242},
      {175, 143, 25, 2, 176, 144},  // 12.5 fps: not a listed rate, sent in 1/32 units
  };
  for (const HeaderCase& c : cases) {
    Settings s;
    s.width = c.width;
    s.height = c.height;
    s.frameRateNum = c.rateNum;
    s.frameRateDen = c.rateDen;
    s.profile = Profile::kAdvanced;
    std::string error;
    std::unique_ptr<Encoder> encoder = Encoder::Create(s, &error);
    ASSERT_TRUE(encoder) << error;
    const std::vector<uint8_t> data = encoder->CodecPrivateData();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VC1);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    ASSERT_NE(context, nullptr);
    // libavcodec takes ownership of extradata, so it has to come from its own allocator;
    // avcodec_free_context releases it. The zeroed padding is required because its bit readers may
    // read past the end of the data.
    context->extradata =
        static_cast<uint8_t*>(av_mallocz(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context->extradata, data.data(), data.size());
    context->extradata_size = static_cast<int>(data.size());
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    // Opening the decoder is what parses the headers; no packet is sent. The check is non-fatal so
    // that the context is still freed below.
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0) << what;
    EXPECT_EQ(context->profile, 3) << what;
    EXPECT_EQ(context->level, vantrel::vc1::AdvancedLevel(s)) << what;
    EXPECT_EQ(context->coded_width, c.codedWidth) << what;
    EXPECT_EQ(context->coded_height, c.codedHeight) << what;
    // av_cmp_q compares the values, so 400/32 would equal 25/2 and the decoder may report either
    // form.
    EXPECT_EQ(av_cmp_q(context->framerate, AVRational{c.rateNum, c.rateDen}), 0)
        << what << ": " << context->framerate.num << "/" << context->framerate.den;
    EXPECT_EQ(av_cmp_q(context->sample_aspect_ratio, AVRational{1, 1}), 0) << what;
    avcodec_free_context(&context);
  }
}

TEST(AdvancedHeaders, InterlacedCodingIsRefusedWhereTheDecoderWouldDisagree) {
  struct Refusal {
    Profile profile;
    int height;
    bool accepted;
  };
  // Each refused row differs from the accepted one in a single respect, the profile or the height.
  // 144 is nine macroblock rows, 136 eight and a half.
  const Refusal cases[] = {
      {Profile::kAdvanced, 144, true},
      {Profile::kMain, 144, false},      // Main profile has no interlaced pictures
      {Profile::kAdvanced, 136, false},  // field edges below a padding row differ
  };
  for (const Refusal& c : cases) {
    Settings s;
    s.width = 64;
    s.height = c.height;
    s.profile = c.profile;
    s.interlaced = true;
    std::string error;
    // A refusal has to return null and give a reason; success has to leave the error text empty.
    EXPECT_EQ(Encoder::Create(s, &error) != nullptr, c.accepted) << c.height << ": " << error;
    EXPECT_EQ(error.empty(), c.accepted) << c.height;
  }
}

struct LevelCase {
  int width;
  int height;
  int fps;
  int64_t bitRate;
  int level;
};

// Needs no encoder: the level follows from the settings alone.
TEST(AdvancedHeaders, LevelIsTheLowestThatHoldsSizeRateAndBitRate) {
  // Neighbouring rows bracket a limit. 352x288 at 30 fps is level 0 at 2000000 b/s and level 1 at
  // 2500000, and doubling the frame rate also gives level 1 although the bit rate falls. The last
  // row shows that the result stays at 4 for a very large picture.
  const LevelCase cases[] = {
      {176, 144, 15, 300000, 0},     {352, 288, 30, 2000000, 0},    {352, 288, 30, 2500000, 1},
      {352, 288, 60, 1000000, 1},    {720, 576, 25, 6000000, 1},    {1280, 720, 30, 8000000, 2},
      {1920, 1080, 30, 20000000, 3}, {1920, 1080, 60, 30000000, 4}, {4096, 4096, 60, 1000000, 4},
  };
  for (const LevelCase& c : cases) {
    Settings s;
    s.width = c.width;
    s.height = c.height;
    s.frameRateNum = c.fps;
    s.bitRate = c.bitRate;
    EXPECT_EQ(vantrel::vc1::AdvancedLevel(s), c.level)
        << c.width << "x" << c.height << " at " << c.fps << " fps, " << c.bitRate << " b/s";
  }
}

}  // namespace
