// What the profile's rate-control numbers do to the written file.
#include <gtest/gtest.h>

#include "tests/support/asf_inspector.h"
#include "tests/wmf/wmf_fixture.h"

namespace wmf_test {
namespace {

using test_support::InspectAsf;
using test_support::InspectedFile;

constexpr int kFrames = 250;  // ten seconds at 25 frames per second: long enough for the rate
// I420 takes 12 bits a pixel, so a 176 by 144 picture is 176 * 144 * 3 / 2 = 38016 bytes.
const GUID& kType = WMMEDIASUBTYPE_I420;

// A video-only file of kFrames frames, with a preprocessing pass first when asked for.
InspectedFile Encode(const VideoSpec& spec, bool preprocess, const std::string& name) {
  // The checks in this function are EXPECT ones because ASSERT returns without a value, which a
  // function with a result can't do.
  ComPtr<IWMProfile> profile = EmptyProfile();
  EXPECT_EQ(AddVideoStream(profile.Get(), spec), S_OK);
  WriterSession session;
  const std::string path = TempPath(name);
  EXPECT_EQ(
      session.Setup(profile.Get(), {VideoInputType(kType, 12, spec.width, spec.height)}, path),
      S_OK);
  EXPECT_EQ(session.writer()->BeginWriting(), S_OK);
  // The frames are built once and kept, so the preprocessing pass and the main pass see exactly
  // the same pictures.
  std::vector<std::vector<BYTE>> frames;
  for (int i = 0; i < kFrames; ++i)
    frames.push_back(VideoFrame(kType, 12, spec.width, spec.height, i));
  if (preprocess) {
    IWMWriterPreprocess* pre = session.preprocess();
    DWORD passes = 0;
    // Without a quality setting the stream must offer one preprocessing pass.
    EXPECT_EQ(pre->GetMaxPreprocessingPasses(0, 0, &passes), S_OK);
    EXPECT_EQ(passes, 1u);
    // The number of passes is set before the pass begins, and the pass must end before the first
    // WriteSample. BeginWriting has already been called by then.
    EXPECT_EQ(pre->SetNumPreprocessingPasses(0, 0, 1), S_OK);
    EXPECT_EQ(pre->BeginPreprocessingPass(0, 0), S_OK);
    // Times are in units of 100 nanoseconds: 400000 is 40 ms, or 25 frames a second, so frame 249
    // starts at 9.96 seconds.
    for (int i = 0; i < kFrames; ++i)
      EXPECT_EQ(session.Preprocess(0, i * 400000ull, frames[i]), S_OK);
    EXPECT_EQ(pre->EndPreprocessingPass(0, 0), S_OK);
  }
  // The main pass starts again at time 0 with the same times as the preprocessing pass.
  for (int i = 0; i < kFrames; ++i)
    EXPECT_EQ(session.Write(0, i * 400000ull, frames[i]), S_OK);
  EXPECT_EQ(session.writer()->EndWriting(), S_OK);
  // The file is only inspected after EndWriting has completed it.
  return InspectAsf(path);
}

// One row of the table below. The name serves as both test name and file name, so it keeps to
// letters, digits and underscores, as googletest requires.
struct RateCase {
  const char* name;
  // Position in the codec enumeration, handed on to GetCodecFormat through the VideoSpec.
  DWORD codecIndex;
  bool vbr;
  // Asks Encode for a preprocessing pass. The variable-rate rows below all set it, since their
  // target bit rate is met with the help of a first pass.
  bool twoPass;
  // Bits per second, used both as the encoder's target and as the value the measured rate is
  // compared with.
  DWORD bitrate;
};

class BitRateTargets : public ::testing::TestWithParam<RateCase> {};

// The tolerance scales with the target: 300000 allows 270000 to 330000, and 400000 allows 360000
// to 440000.
TEST_P(BitRateTargets, LandWithinTenPercent) {
  const RateCase& c = GetParam();
  VideoSpec spec;
  spec.codecIndex = c.codecIndex;
  spec.vbr = c.vbr;
  spec.bitrate = c.bitrate;
  InspectedFile file = Encode(spec, c.twoPass, std::string(c.name) + ".wmv");
  const auto* v = file.Video();
  ASSERT_NE(v, nullptr);
  // All 250 frames must decode, so a rate can't be met by dropping pictures.
  EXPECT_EQ(v->decodedFrames, kFrames);
  EXPECT_EQ(v->decodeErrors, 0);
  EXPECT_NEAR(v->MeasuredBitRate(), c.bitrate, c.bitrate * 0.10) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Modes, BitRateTargets,
                         ::testing::Values(RateCase{"wmv3_cbr", 0, false, false, 300000},
                                           RateCase{"wmv3_cbr_two_pass", 0, false, true, 300000},
                                           RateCase{"wmv3_vbr_two_pass", 0, true, true, 400000},
                                           RateCase{"wvc1_cbr", 1, false, false, 300000},
                                           RateCase{"wmv2_cbr", 2, false, false, 300000},
                                           RateCase{"wmv2_cbr_two_pass", 2, false, true, 300000},
                                           RateCase{"wmv2_vbr_two_pass", 2, true, true, 400000},
                                           RateCase{"msmpeg4_cbr", 4, false, false, 250000}),
                         [](const auto& info) { return std::string(info.param.name); });

// With a quality value set there is no target rate, so the size of the file is what shows the
// effect. Each step must give at least a tenth more bytes than the one before: if quality 10 gave
// 20000 bytes, quality 50 would need more than 22000.
TEST(RateControl, QualityVbrSizeFollowsQuality) {
  // Zero makes the first comparison ask only that some bytes were written.
  double previous = 0;
  for (DWORD quality : {10u, 50u, 90u}) {
    VideoSpec spec;
    spec.vbr = true;
    spec.vbrQuality = quality;
    ComPtr<IWMProfile> profile = EmptyProfile();
    ASSERT_EQ(AddVideoStream(profile.Get(), spec), S_OK);
    WriterSession session;
    const std::string path = TempPath("q" + std::to_string(quality) + ".wmv");
    ASSERT_EQ(session.Setup(profile.Get(), {VideoInputType(kType, 12, 176, 144)}, path), S_OK);
    ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
    // The 9 must be overwritten with 0: quality-based encoding takes no preprocessing pass, unlike
    // the modes that Encode runs with one.
    DWORD passes = 9;
    ASSERT_EQ(session.preprocess()->GetMaxPreprocessingPasses(0, 0, &passes), S_OK);
    EXPECT_EQ(passes, 0u);
    // The same 25 pictures, one second of video, go in for each quality, so the byte counts can be
    // compared directly.
    for (int i = 0; i < 25; ++i)
      ASSERT_EQ(session.Write(0, i * 400000ull, VideoFrame(kType, 12, 176, 144, i)), S_OK);
    ASSERT_EQ(session.writer()->EndWriting(), S_OK);
    InspectedFile file = InspectAsf(path);
    ASSERT_NE(file.Video(), nullptr);
    EXPECT_EQ(file.Video()->decodeErrors, 0);
    const double bytes = static_cast<double>(file.Video()->bytes);
    EXPECT_GT(bytes, previous * 1.1) << "quality " << quality;
    previous = bytes;
  }
}

TEST(RateControl, SecondPassBelowReachStillGivesAFile) {
  VideoSpec spec;
  spec.vbr = true;
  // At this rate ten seconds hold 20000 bits, or 2500 bytes, which leaves 10 bytes for each of the
  // 250 frames.
  spec.bitrate = 2000;  // far below what this noisy picture needs at the coarsest quantiser
  InspectedFile file = Encode(spec, true, "floor.wmv");
  const auto* v = file.Video();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->decodedFrames, kFrames);
  EXPECT_EQ(v->decodeErrors, 0);
  // The encoder must overshoot the target and keep all frames, not drop pictures to get near it.
  EXPECT_GT(v->MeasuredBitRate(), 2000);
}

TEST(RateControl, PeakConstrainedAndEffortLevelsEncode) {
  // The braces make each element a WORD, so the list has a single element type and the value fits
  // the 2-byte complexity property.
  for (WORD level : {WORD{0}, WORD{3}, WORD{5}}) {
    VideoSpec spec;
    spec.vbr = true;
    // The peak rate is in bits per second and the peak buffer in milliseconds, so bursts are
    // limited to 500000 over a one-second window.
    spec.peakBitrate = 500000;
    spec.peakBuffer = 1000;
    spec.complexity = level;
    ComPtr<IWMProfile> profile = EmptyProfile();
    ASSERT_EQ(AddVideoStream(profile.Get(), spec), S_OK);
    WriterSession session;
    const std::string path = TempPath("peak" + std::to_string(level) + ".wmv");
    ASSERT_EQ(session.Setup(profile.Get(), {VideoInputType(kType, 12, 176, 144)}, path), S_OK);
    ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
    ASSERT_EQ(session.preprocess()->SetNumPreprocessingPasses(0, 0, 1), S_OK);
    ASSERT_EQ(session.preprocess()->BeginPreprocessingPass(0, 0), S_OK);
    // Both passes get the same ten frames at the same times, because VideoFrame depends on nothing
    // but its arguments.
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(session.Preprocess(0, i * 400000ull, VideoFrame(kType, 12, 176, 144, i)), S_OK);
    ASSERT_EQ(session.preprocess()->EndPreprocessingPass(0, 0), S_OK);
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(session.Write(0, i * 400000ull, VideoFrame(kType, 12, 176, 144, i)), S_OK);
    ASSERT_EQ(session.writer()->EndWriting(), S_OK);
    InspectedFile file = InspectAsf(path);
    ASSERT_NE(file.Video(), nullptr);
    EXPECT_EQ(file.Video()->decodedFrames, 10);
    EXPECT_EQ(file.Video()->decodeErrors, 0);
  }
}

}  // namespace
}  // namespace wmf_test

namespace wmf_test {
namespace {

// A stop during preprocessing leaves a short first pass; a main pass that then goes on past it
// must still end in a file.
TEST(RateControl, MainPassLongerThanItsFirstPass) {
  VideoSpec spec;
  spec.vbr = true;
  ComPtr<IWMProfile> profile = EmptyProfile();
  ASSERT_EQ(AddVideoStream(profile.Get(), spec), S_OK);
  WriterSession session;
  const std::string path = TempPath("short-pass.wmv");
  ASSERT_EQ(session.Setup(profile.Get(), {VideoInputType(kType, 12, 176, 144)}, path), S_OK);
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  ASSERT_EQ(session.preprocess()->SetNumPreprocessingPasses(0, 0, 1), S_OK);
  ASSERT_EQ(session.preprocess()->BeginPreprocessingPass(0, 0), S_OK);
  // The first pass sees this one frame only, while the main pass writes 20, so 19 of them have no
  // first-pass data.
  ASSERT_EQ(session.Preprocess(0, 0, VideoFrame(kType, 12, 176, 144, 0)), S_OK);
  ASSERT_EQ(session.preprocess()->EndPreprocessingPass(0, 0), S_OK);
  HRESULT hr = S_OK;
  // The loop stops at the first failure, so hr keeps that result and later successes can't hide
  // it.
  for (int i = 0; i < 20 && SUCCEEDED(hr); ++i)
    hr = session.Write(0, i * 400000ull, VideoFrame(kType, 12, 176, 144, i));
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(path);
  ASSERT_NE(file.Video(), nullptr);
  EXPECT_EQ(file.Video()->decodedFrames, 20);
  EXPECT_EQ(file.Video()->decodeErrors, 0);
}

}  // namespace
}  // namespace wmf_test
