// The frame and field filters, the meta filters, the audio generators and the runtime filters:
// frame counts, rates, audio lengths, and which source frame each output frame shows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "tests/avisynth_filters/core_helpers.h"

namespace avs_filters_test {
namespace {

// The source frame each output frame shows, read from a Numbered() clip.
std::vector<int> Shown(const std::string& script, const std::string& dir = "/tmp/") {
  Evaluated e = Eval(script, dir);
  std::vector<int> out;
  for (int n = 0; n < e.vi().num_frames; ++n)
    out.push_back(FrameBytes(*e.clip, n)[0] / 10);
  return out;
}

// A 10-frame clip at 25 fps with 48 kHz audio (1920 samples a frame), frame n lit 10 * n.
std::string Timed() {
  return "AudioDub(" + Numbered(10) +
         ".AssumeFPS(25), BlankClip(length=10, fps=25, "
         "audio_rate=48000, channels=1, sample_type=\"16bit\"))";
}

TEST(Timeline, FrameSelection) {
  const struct {
    std::string script;
    std::vector<int> frames;
  } kCases[] = {
      {Numbered(6) + ".DeleteFrame(1, 3, 3, 99)", {0, 2, 4, 5}},
      {Numbered(4) + ".DuplicateFrame(1, 1, 3)", {0, 1, 1, 1, 2, 3, 3}},
      {Numbered(6) + ".FreezeFrame(1, 3, 5)", {0, 5, 5, 5, 4, 5}},
      {Numbered(25) + ".SelectRangeEvery(10, 3, 2)", {2, 3, 4, 12, 13, 14, 22, 23, 24}},
      {Numbered(7) + ".SelectRangeEvery(every=5, length=9)", {0, 1, 2, 3, 4, 5, 6}},
      // Interleave stops at the last frame a clip still has, as SelectEvery does.
      {"Interleave(" + Numbered(3) + ", " + Numbered(5) + ".Trim(2, 0))", {0, 2, 1, 3, 2, 4}},
      {"Interleave(" + Numbered(2) + ", " + Numbered(4) + ".Trim(2, 0), " + Numbered(1) + ")",
       {0, 2, 0, 1, 3}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Shown(c.script), c.frames) << c.script;
  Evaluated i = Eval("Interleave(" + Numbered(3) + ".AssumeFPS(25), " + Numbered(3) + ")");
  EXPECT_EQ(i.vi().fps_numerator, 50u);
  EXPECT_EQ(ErrorOf("Interleave(" + Numbered(3) + ", " + Numbered(3, 8, 2) + ")"),
            "Interleave: videos must be of the same size.");
}

TEST(Timeline, AudioFollowsTheRules) {
  // DeleteFrame leaves the audio alone; SelectRangeEvery keeps the audio of the kept ranges.
  EXPECT_EQ(Eval(Timed() + ".DeleteFrame(0, 1)").vi().num_audio_samples, 19200);
  Evaluated s = Eval(Timed() + ".SelectRangeEvery(4, 2, 1)");
  EXPECT_EQ(s.vi().num_frames, 5);  // 1 2, 5 6, 9
  EXPECT_EQ(s.vi().num_audio_samples, 5 * 1920);
  EXPECT_EQ(Eval(Timed() + ".SelectRangeEvery(4, 2, 1, audio=false)").vi().num_audio_samples,
            19200);
  Evaluated r = Eval(Timed() + ".AssumeSampleRate(24000)");
  EXPECT_EQ(r.vi().audio_rate, 24000);
  EXPECT_EQ(r.vi().num_audio_samples, 19200);
  Evaluated f = Eval(Timed() + ".AssumeScaledFPS(2, 3)");
  EXPECT_EQ(f.vi().fps_numerator, 50u);
  EXPECT_EQ(f.vi().fps_denominator, 3u);
  EXPECT_EQ(f.vi().num_frames, 10);
  EXPECT_EQ(ErrorOf(Timed() + ".AssumeScaledFPS(0)"),
            "AssumeScaledFPS: multiplier and divisor must be greater than 0");
}

TEST(Timeline, AudioTrimForms) {
  const struct {
    const char* args;
    int64_t samples;
    int frames;
  } kCases[] = {
      {"0.1, 0.2", 4800, 3},           // frames 2.5 .. 5 -> 2, 3, 4
      {"0.1, -0.05", 2400, 2},         // 0.05 s from 0.1 s
      {"0.02, end=0.06", 1920, 2},     // 960 .. 2880: frames 0 and 1
      {"0.02, length=0.04", 1920, 2},  //
      {"0.1, 0", 14400, 8},            // to the end
      {"0.1, 9.0", 14400, 8},          // clamped
      {"0.1, length=0", 0, 0},
  };
  for (const auto& c : kCases) {
    Evaluated e = Eval(Timed() + ".AudioTrim(" + c.args + ")");
    EXPECT_EQ(e.vi().num_audio_samples, c.samples) << c.args;
    EXPECT_EQ(e.vi().num_frames, c.frames) << c.args;
  }
  Evaluated audio_only = Eval("Tone(2.0).AudioTrim(0.5, 1.0)");
  EXPECT_EQ(audio_only.vi().num_audio_samples, 24000);
  EXPECT_FALSE(audio_only.vi().HasVideo());
  EXPECT_EQ(ErrorOf(Timed() + ".AudioTrim(0.2, end=0.1)"), "AudioTrim: End must be >= Start");
  EXPECT_EQ(ErrorOf(Timed() + ".AudioTrim(0.2, length=-1)"), "AudioTrim: Length must be >= 0");
}

TEST(Sound, ToneAndSsrc) {
  Evaluated t = Eval("Tone(length=0.5, frequency=1000, samplerate=8000, channels=2)");
  EXPECT_EQ(t.vi().num_audio_samples, 4000);
  EXPECT_EQ(t.vi().sample_type, avs::SampleType::kFloat);
  EXPECT_FALSE(t.vi().HasVideo());
  std::vector<float> s(16);
  t.clip->GetAudio(s.data(), 0, 8);
  // 8 samples a period: sin(k * pi / 4), both channels alike.
  const float kSine[] = {0, 0.70710678f, 1, 0.70710678f, 0, -0.70710678f, -1, -0.70710678f};
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(s[2 * k], kSine[k], 1e-6) << k;
    EXPECT_EQ(s[2 * k], s[2 * k + 1]);
  }
  Evaluated square = Eval("Tone(1, 1000, 8000, 1, \"square\", 0.5)");
  std::vector<float> q(8);
  square.clip->GetAudio(q.data(), 0, 8);
  EXPECT_EQ(q, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f}));
  // Noise is the same whatever order it is read in.
  Evaluated noise = Eval("Tone(1, type=\"noise\", channels=1)");
  std::vector<float> a(4), b(1);
  noise.clip->GetAudio(a.data(), 100, 4);
  noise.clip->GetAudio(b.data(), 102, 1);
  EXPECT_EQ(a[2], b[0]);
  EXPECT_EQ(ErrorOf("Tone(type=\"hum\")"), "Tone: Type was not recognized!");
  Evaluated r = Eval("Tone(1.0, samplerate=44100).SSRC(48000)");
  EXPECT_EQ(r.vi().audio_rate, 48000);
  EXPECT_EQ(r.vi().num_audio_samples, 48000);
  EXPECT_EQ(r.vi().sample_type, avs::SampleType::kFloat);
  // 35000 -> 49000: gcd 7000 leaves 5, neither 1, even nor a multiple of 3.
  EXPECT_EQ(ErrorOf("Tone(1.0, samplerate=35000).SSRC(49000)"),
            "SSRC: could not resample between the two samplerates.");
}

// Rows of a Y8 picture 1 wide and 4 high: 10, 20, 30, 40.
std::string Rows() {
  return "StackVertical(" + Solid("Y8", 0x0A8080, 1, 1, 2) + ", " + Solid("Y8", 0x148080, 1, 1) +
         ", " + Solid("Y8", 0x1E8080, 1, 1) + ", " + Solid("Y8", 0x288080, 1, 1) + ")";
}

TEST(Fields, SeparateWeaveAndParity) {
  Evaluated bff = Eval(Rows() + ".SeparateFields()");
  EXPECT_EQ(bff.vi().num_frames, 4);
  EXPECT_EQ(bff.vi().height, 2);
  EXPECT_EQ(bff.vi().fps_numerator, 48u);
  EXPECT_TRUE(bff.vi().field_based);
  // Sources are bottom field first: the bottom field (rows 1, 3) comes first.
  EXPECT_EQ(FrameBytes(*bff.clip, 0), (std::vector<uint8_t>{20, 40}));
  EXPECT_EQ(FrameBytes(*bff.clip, 1), (std::vector<uint8_t>{10, 30}));
  Evaluated tff = Eval(Rows() + ".AssumeTFF().SeparateFields()");
  EXPECT_EQ(FrameBytes(*tff.clip, 0), (std::vector<uint8_t>{10, 30}));
  const std::vector<uint8_t> original = {10, 20, 30, 40};
  for (const char* rebuild : {".SeparateFields().Weave()", ".AssumeTFF().SeparateFields().Weave()",
                              ".DoubleWeave().SelectEven()", ".SeparateRows(2).WeaveRows(2)",
                              ".SwapFields().SwapFields()", ".SeparateColumns(1)"}) {
    Evaluated e = Eval(Rows() + rebuild);
    EXPECT_EQ(e.vi().num_frames, 2) << rebuild;
    EXPECT_EQ(FrameBytes(*e.clip, 0), original) << rebuild;
  }
  EXPECT_EQ(Bytes(Rows() + ".SwapFields()"), (std::vector<uint8_t>{20, 10, 40, 30}));
  EXPECT_EQ(Eval(Rows() + ".DoubleWeave()").vi().num_frames, 4);
  const struct {
    const char* script;
    bool parity0, parity1;
  } kParities[] = {
      {"", false, false},
      {".AssumeTFF()", true, true},
      {".AssumeTFF().ComplementParity()", false, false},
      {".SeparateFields()", false, true},
      {".AssumeTFF().SeparateFields()", true, false},
      {".AssumeFieldBased()", false, true},
  };
  for (const auto& p : kParities) {
    Evaluated e = Eval(Rows() + p.script);
    EXPECT_EQ(e.vi().Parity(0), p.parity0) << p.script;
    EXPECT_EQ(e.vi().Parity(1), p.parity1) << p.script;
  }
  EXPECT_EQ(ErrorOf(Rows() + ".SeparateFields().SeparateFields()"),
            "SeparateFields: SeparateFields should be applied on frame-based material: use "
            "AssumeFrameBased() beforehand");
  EXPECT_EQ(ErrorOf(Rows() + ".Weave()"),
            "Weave: Weave should be applied on field-based material: use AssumeFieldBased() "
            "beforehand");
}

// DoubleWeave's frame i starts with field i, so its order alternates frame by frame; the
// filters after it see each frame's own order.
TEST(Fields, DoubleWeaveParityAlternatesPerFrame) {
  // Frame 0 rows 10 20 30 40, frame 1 inverted: 245 235 225 215. Bottom field first, so the
  // fields are {20 40} {10 30} {235 215} {245 225}.
  const std::string two = "a = " + Rows() + ".Trim(0, -1)\n(a ++ a.Invert())";
  const struct {
    const char* script;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> parity;
  } kCases[] = {
      {".DoubleWeave()",
       {{10, 20, 30, 40}, {10, 235, 30, 215}, {245, 235, 225, 215}, {245, 245, 225, 225}},
       {false, true, false, true}},
      {".DoubleWeave().ComplementParity()", {}, {true, false, true, false}},
      // A filter that keeps the length and flags keeps the order; AssumeBFF sets it outright.
      {".DoubleWeave().Invert().SeparateFields()",
       {{235, 215}, {245, 225}, {245, 225}, {20, 40}},
       {false, true, true, false}},
      {".DoubleWeave().AssumeBFF()", {}, {false, false, false, false}},
      // Moved frames keep their own order.
      {".DoubleWeave().Reverse()", {}, {true, false, true, false}},
      {".DoubleWeave().FreezeFrame(0, 2, 1)", {}, {true, true, true, true}},
      // Frame 1 is top field first, so its first field is the top one.
      {".DoubleWeave().SeparateFields()",
       {{20, 40}, {10, 30}, {10, 30}, {235, 215}},
       {false, true, true, false}},
  };
  for (const auto& c : kCases) {
    Evaluated e = Eval(two + c.script);
    for (size_t n = 0; n < c.frames.size(); ++n)
      EXPECT_EQ(FrameBytes(*e.clip, int(n)), c.frames[n]) << c.script << " frame " << n;
    for (size_t n = 0; n < c.parity.size(); ++n)
      EXPECT_EQ(e.clip->GetParity(int(n)), c.parity[n]) << c.script << " frame " << n;
  }
  // The script's GetParity asks the same per-frame question.
  for (int n : {0, 1, 2, 3}) {
    const std::string asked = two +
                              ".DoubleWeave()\nc = last\nBlankClip(length=1, width=1, height=1, "
                              "pixel_type=\"Y8\", color_yuv=GetParity(c, " +
                              std::to_string(n) + ") ? $FF8080 : $008080)";
    EXPECT_EQ(Flat(asked), (std::vector<int>{n % 2 ? 255 : 0})) << n;
  }
}

TEST(Fields, BobKeepsTheOriginalLines) {
  // 8 rows 0, 30, 60, ...: with b=0, c=1 every field's own lines come through exactly.
  std::string rows = Solid("Y8", 0x008080, 2, 1, 3);
  for (int y = 1; y < 8; ++y)
    rows =
        "StackVertical(" + rows + ", " + Solid("Y8", unsigned(30 * y) << 16 | 0x8080, 2, 1) + ")";
  Evaluated bob = Eval(rows + ".Bob(0.0, 1.0)");
  EXPECT_EQ(bob.vi().num_frames, 6);
  EXPECT_EQ(bob.vi().height, 8);
  EXPECT_FALSE(bob.vi().field_based);
  std::vector<uint8_t> bottom = FrameBytes(*bob.clip, 0), top = FrameBytes(*bob.clip, 1);
  for (int y = 0; y < 8; ++y)
    EXPECT_EQ((y % 2 ? bottom : top)[2 * y], 30 * y) << y;
  EXPECT_EQ(Eval(rows + ".Bob(height=4)").vi().height, 4);
}

TEST(Meta, AnimateAndApplyRange) {
  // off_y from 0 at frame 2 to 90 at frame 5; before and after, the end values.
  const std::string clip = Solid("Y8", 0x008080, 4, 2, 8);
  Evaluated a = Eval(clip + ".Animate(2, 5, \"ColorYUV\", 0, 0, 0, 90)");
  std::vector<int> y;
  for (int n = 0; n < 8; ++n)
    y.push_back(FrameBytes(*a.clip, n)[0]);
  EXPECT_EQ(y, (std::vector<int>{0, 0, 0, 30, 60, 90, 90, 90}));
  // Without a clip argument the lists hold it; and with `last` as the fallback.
  Evaluated crop = Eval("v = " + clip + "\nAnimate(0, 4, \"Crop\", v, 0, 0, 2, 2, v, 2, 0, 2, 2)");
  EXPECT_EQ(crop.vi().width, 2);
  EXPECT_EQ(Eval(clip + "\nAnimate(0, 4, \"Levels\", 0, 1.0, 255, 0, 255, 0, 1.0, 255, 0, 235)")
                .vi()
                .num_frames,
            8);
  EXPECT_EQ(ErrorOf(clip + ".Animate(0, 4, \"ColorYUV\", 0, 0, 0)"),
            "Animate: Must have two argument lists of the same length!");
  EXPECT_EQ(ErrorOf(clip + ".Animate(0, 4, \"ColorYUV\", 0, \"x\")"),
            "Animate: Two argument lists of the same length must have matching types!");

  Evaluated r = Eval(Timed() + ".ApplyRange(2, 4, \"Invert\")");
  EXPECT_EQ(r.vi().num_frames, 10);
  std::vector<int> shown;
  for (int n = 0; n < 6; ++n)
    shown.push_back(FrameBytes(*r.clip, n)[0]);
  EXPECT_EQ(shown, (std::vector<int>{0, 10, 235, 225, 215, 50}));
  EXPECT_EQ(ErrorOf(Timed() + ".ApplyRange(0, 4, \"Crop\", 0, 0, 2, 2)"),
            "ApplyRange: Filtered and unfiltered video frame sizes must match");
}

TEST(Runtime, ScriptsSeeTheCurrentFrame) {
  EXPECT_EQ(Shown(Numbered(5)), (std::vector<int>{0, 1, 2, 3, 4}));
  // FrameEvaluate written after ScriptClip runs first and sets what ScriptClip reads.
  EXPECT_EQ(Shown(Solid("Y8", 0x008080, 4, 2, 4) +
                  ".ScriptClip(\"ColorYUV(off_y=k)\").FrameEvaluate(\"global k = "
                  "current_frame * 20\")"),
            (std::vector<int>{0, 2, 4, 6}));
  // ConditionalFilter picks by a measure of the test clip.
  EXPECT_EQ(Shown("c = " + Numbered(6) +
                  "\nConditionalFilter(c, c.Invert(), c, "
                  "\"AverageLuma()\", \"<\", \"25\")"),
            (std::vector<int>{25, 24, 23, 3, 4, 5}));
  EXPECT_EQ(Shown("c = " + Numbered(4) +
                  "\nConditionalFilter(c, c.Reverse(), c, "
                  "\"current_frame % 2 == 1\", \"equals\", \"true\")"),
            (std::vector<int>{0, 2, 2, 0}));
  // Properties come from the first source.
  EXPECT_EQ(Eval("c = " + Numbered(4) +
                 "\nConditionalFilter(c, c.Trim(3, 0), c, \"1\", \"=\", "
                 "\"1\")")
                .vi()
                .num_frames,
            1);
  EXPECT_EQ(Shown("c = " + Numbered(4) +
                  "\nConditionalSelect(c, \"current_frame % 3\", "
                  "c.Trim(3, 0), c.Trim(2, 0))"),
            (std::vector<int>{3, 3, 2, 3}));
  // show: the value and the source chosen, drawn on the frame served.
  const std::string wide = "c = " + Numbered(4, 160, 32) + "\n";
  const std::string select =
      wide + "ConditionalSelect(c, \"current_frame % 3\", c.Trim(3, 0), c.Trim(2, 0), show=true)";
  EXPECT_EQ(Bytes(select, 1),
            Bytes(wide + "c.Trim(2, 0).Subtitle(\"Expression: 1\\nSource: 1\", size=9, lsp=0)", 1));
  EXPECT_NE(Bytes(select, 1), Bytes(wide + "c.Trim(2, 0)", 1));
  EXPECT_EQ(Bytes(select, 2),
            Bytes(wide + "c.Subtitle(\"Expression: 2\\nSource: testclip\", size=9, lsp=0)", 2));
  Evaluated bad = Eval(Numbered(3) + ".ScriptClip(\"BlankClip(width=8, height=8)\")");
  EXPECT_THROW(bad.clip->GetFrame(0), avs::Error);
  EXPECT_EQ(ErrorOf(Numbered(3) + "\nx = AverageLuma()"),
            "AverageLuma: This filter can only be used within ConditionalFilter");
}

TEST(Runtime, MeasuresOfTheFrame) {
  // Left half 10, right half 50: mean 30; U and V 128.
  const std::string c = "StackHorizontal(" + Solid("YV12", 0x0A8080, 4, 2, 3) + ", " +
                        Solid("YV12", 0x328080, 4, 2, 3) + ")";
  const struct {
    const char* expression;
    double value;
  } kCases[] = {
      {"AverageLuma()", 30},
      {"AverageChromaU()", 128},
      {"LumaDifference(Invert())", (235 + 155) / 2.0},
      {"YDifferenceFromPrevious()", 0},
      {"YDifferenceToNext()", 0},
      {"YPlaneMax()", 50},
      {"YPlaneMin()", 10},
      {"YPlaneMedian()", 10},
      {"YPlaneMinMaxDifference()", 40},
      {"YPlaneMax(60)", 10},
      {"VPlaneMax()", 128},
  };
  for (const auto& k : kCases) {
    Evaluated e = Eval(c + "\nScriptClip(\"\"\"v = " + k.expression + "\nAssert(Abs(v - " +
                       std::to_string(k.value) + ") < 0.01, \"got \" + String(v))\nlast\"\"\")");
    EXPECT_NO_THROW(e.clip->GetFrame(1)) << k.expression;
  }
  Evaluated rgb = Eval(Solid("RGB32", 0x102030, 4, 2, 2) +
                       "\nScriptClip(\"Assert(RGBDifferenceToNext() == 0)\nlast\")");
  EXPECT_NO_THROW(rgb.clip->GetFrame(0));
}

TEST(Runtime, ConditionalReaderSetsAGlobalPerFrame) {
  const std::string dir = TestDir("reader");
  std::ofstream(dir + "values.txt") << "type int\ndefault 1\n2 4\nR 4 5 6\nI 6 8 1 3\n";
  EXPECT_EQ(Shown(Solid("Y8", 0x008080, 4, 2, 10) +
                      ".ScriptClip(\"ColorYUV(off_y=v * 10)\").ConditionalReader(\"values.txt\", "
                      "\"v\")",
                  dir),
            (std::vector<int>{1, 1, 4, 1, 6, 6, 1, 2, 3, 1}));
  const std::string big = Solid("Y8", 0x008080, 96, 16, 10);
  EXPECT_NE(Bytes(big + ".ConditionalReader(\"values.txt\", \"v\", show=true)", 2, dir),
            Bytes(big + ".ConditionalReader(\"values.txt\", \"v\")", 2, dir));
  std::ofstream(dir + "bad.txt") << "type int\n3 x\n";
  EXPECT_EQ(ErrorOf(Numbered(3) + ".ConditionalReader(\"bad.txt\", \"v\")", dir),
            "ConditionalReader: could not read \"x\" on line 2");
}

}  // namespace
}  // namespace avs_filters_test

namespace avs_filters_test {
namespace {

// The RMS of a mono float clip's samples [first, first + count).
double Rms(avs::Clip& clip, int64_t first, int64_t count) {
  std::vector<float> s(count);
  clip.GetAudio(s.data(), first, count);
  double sum = 0;
  for (float v : s)
    sum += double(v) * v;
  return std::sqrt(sum / count);
}

TEST(SuperEq, BandsBoostAndCutTheirFrequencies) {
  // A 440 Hz tone sits on band 7; 19912 Hz is far from it.
  const std::string tone = "Tone(1.0, 440, 48000, 1, level=0.25)";
  Evaluated flat = Eval(tone + ".SuperEQ(0, 0, 0)");
  EXPECT_EQ(flat.vi().num_audio_samples, 48000);
  EXPECT_EQ(flat.vi().sample_type, avs::SampleType::kFloat);
  const double level = 0.25 / std::sqrt(2.0);
  EXPECT_NEAR(Rms(*flat.clip, 12000, 4800), level, level * 0.02);
  const struct {
    const char* bands;
    double db;
  } kCases[] = {
      {"0, 0, 0, 0, 0, 0, 12", 12},
      {"0, 0, 0, 0, 0, 0, -12", -12},
      {"0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12", 0},
  };
  for (const auto& c : kCases) {
    Evaluated e = Eval(tone + ".SuperEQ(" + c.bands + ")");
    // Within a dB: a 4095-tap filter smooths the peak of a single band a little.
    EXPECT_NEAR(20 * std::log10(Rms(*e.clip, 12000, 4800) / level), c.db, 1.0) << c.bands;
  }
  // The filter's delay is taken out: the output lines up with the input sample for sample.
  Evaluated raw = Eval(tone);
  std::vector<float> a(64), b(64);
  raw.clip->GetAudio(a.data(), 20000, 64);
  flat.clip->GetAudio(b.data(), 20000, 64);
  for (int i = 0; i < 64; ++i)
    EXPECT_NEAR(a[i], b[i], 0.01) << i;

  const std::string dir = TestDir("supereq");
  std::ofstream preset(dir + "Loud.feq");
  for (int i = 0; i < 18; ++i)
    preset << (i == 6 ? 6 : 0) << "\n";
  preset.close();
  Evaluated file = Eval(tone + ".SuperEQ(\"loud.FEQ\")", dir);
  EXPECT_NEAR(20 * std::log10(Rms(*file.clip, 12000, 4800) / level), 6, 1.0);
  std::ofstream(dir + "short.feq") << "1\n2\n";
  EXPECT_EQ(ErrorOf(tone + ".SuperEQ(\"short.feq\")", dir),
            "SuperEQ: \"short.feq\" (" + dir + "short.feq) holds fewer than 18 gains");
}

}  // namespace
}  // namespace avs_filters_test

namespace avs_filters_test {
namespace {

// Zero crossings per second of a mono float clip over [first, first + count).
double Crossings(avs::Clip& clip, int64_t first, int64_t count, int rate) {
  std::vector<float> s(count);
  clip.GetAudio(s.data(), first, count);
  int n = 0;
  for (int64_t i = 1; i < count; ++i)
    n += (s[i - 1] < 0) != (s[i] < 0);
  return n * double(rate) / count;
}

TEST(TimeStretch, TempoPitchAndRate) {
  const std::string tone = "Tone(4.0, 500, 48000, 1)";
  const struct {
    const char* args;
    int64_t samples;
    double crossings;  // 2 per period
  } kCases[] = {
      {"tempo=200", 96000, 1000}, {"tempo=50", 384000, 1000}, {"pitch=200", 192000, 2000},
      {"pitch=50", 192000, 500},  {"rate=200", 96000, 2000},  {"tempo=125, pitch=80", 153600, 800},
  };
  for (const auto& c : kCases) {
    Evaluated e = Eval(tone + ".TimeStretch(" + c.args + ")");
    EXPECT_NEAR(double(e.vi().num_audio_samples), double(c.samples), 2) << c.args;
    EXPECT_EQ(e.vi().audio_rate, 48000) << c.args;
    EXPECT_NEAR(Crossings(*e.clip, 20000, 48000, 48000), c.crossings, c.crossings * 0.03) << c.args;
  }
  // Reading a range again, or out of order, gives the same samples.
  Evaluated e = Eval(tone + ".TimeStretch(tempo=150)");
  std::vector<float> a(100), b(100);
  e.clip->GetAudio(a.data(), 70000, 100);
  e.clip->GetAudio(b.data(), 1000, 100);
  e.clip->GetAudio(b.data(), 70000, 100);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ErrorOf(tone + ".TimeStretch(tempo=0)"),
            "TimeStretch: tempo, rate and pitch must be greater than 0 (and at most 10000)");
}

}  // namespace
}  // namespace avs_filters_test
