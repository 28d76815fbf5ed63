/*
 * Feeds command lines to ParseOptions and checks the CliOptions it fills: mode, paths and the
 * encoding choices. Accepted lines go through a small helper that builds an argv; refused ones are
 * built in a loop and must give both a false result and a message. No file is opened by the tests,
 * so the paths are plain words that need not exist.
 */
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Puts a program name in front, since the arguments proper start at argv[1]. The casts only
// satisfy the char** signature: the entries point at the literals themselves. No null pointer ends
// the array, unlike the argv of main, so the count is the only limit.
bool Parse(std::initializer_list<const char*> args, CliOptions* options, std::string* error) {
  std::vector<char*> argv{const_cast<char*>("vantrel-encode")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

}  // namespace

TEST(CliOptions, DefaultsAreTheWindowsFreshStart) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"in.avs", "out.wmv"}, &o, &error)) << error;
  const EncodeChoices& c = o.choices;
  EXPECT_EQ(o.mode, CliOptions::Mode::kEncode);
  EXPECT_TRUE(c.useAudio && c.useVideo && c.useInputSize);
  EXPECT_FALSE(c.useVBR);
  EXPECT_FALSE(o.multiPass);
  EXPECT_EQ(c.bitrate, 600000u);
  EXPECT_EQ(c.quality, 100u);
  EXPECT_EQ(c.frameRate, 25.0);
  EXPECT_EQ(c.secondsPerKeyFrame, 5u);
  EXPECT_EQ(c.width, 352u);
  EXPECT_EQ(c.height, 288u);
  EXPECT_EQ(c.vbrQuality, 100u);
  EXPECT_EQ(c.audioFormat, 0u);
  EXPECT_EQ(c.inputPath, "in.avs");
  EXPECT_EQ(c.outputPath, "out.wmv");
}

TEST(CliOptions, ChoicesMapToTheRecord) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--no-audio", "--size", "640x480", "--vbr", "constrained", "--max-bitrate",
                     "900000", "--fps", "29.97", "-m", "--audio-format", "10003", "a.avi",
                     "b.wmv"},
                    &o, &error))
      << error;
  EXPECT_FALSE(o.choices.useAudio);
  // Giving a size also switches off useInputSize, which is on by default.
  EXPECT_FALSE(o.choices.useInputSize);
  EXPECT_EQ(o.choices.width, 640u);
  EXPECT_EQ(o.choices.height, 480u);
  EXPECT_TRUE(o.choices.useVBR);
  // The index follows from the word: "constrained" is 1.
  EXPECT_EQ(o.choices.vbrModeIndex, 1u);
  EXPECT_EQ(o.choices.maxBitrate, 900000u);
  EXPECT_DOUBLE_EQ(o.choices.frameRate, 29.97);
  EXPECT_TRUE(o.multiPass);
  EXPECT_EQ(o.choices.audioFormat, 10003u);
}

TEST(CliOptions, RefusesBadInputWithAMessage) {
  // Each row breaks one rule. 99999999999 is past the largest 32-bit value, 4294967295; "nan"
  // compares false with everything, so a check for fps <= 0 alone would let it through; the last
  // row ends where a value is due.
  const std::vector<std::vector<const char*>> bad = {
      {"only-one-path"},
      {"a", "b", "c"},
      {"--bitrate", "12abc", "a", "b"},
      {"--bitrate", "-5", "a", "b"},
      {"--bitrate", "99999999999", "a", "b"},
      {"--fps", "0", "a", "b"},
      {"--fps", "nan", "a", "b"},
      {"--fps", "inf", "a", "b"},
      {"--size", "640", "a", "b"},
      {"--size", "0x480", "a", "b"},
      {"--quality", "101", "a", "b"},
      {"--vbr", "fast", "a", "b"},
      {"--frobnicate", "a", "b"},
      {"a", "b", "--bitrate"},
  };
  for (const auto& args : bad) {
    // The argv is built here again because the helper takes an initializer_list, which a row held
    // in a vector can't become.
    std::vector<char*> argv{const_cast<char*>("vantrel-encode")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    CliOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error))
        << args.front();
    EXPECT_FALSE(error.empty());
  }
}

TEST(CliOptions, InspectionModesNeedNoOutput) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--probe", "x.avi"}, &o, &error));
  EXPECT_EQ(o.mode, CliOptions::Mode::kProbe);
  EXPECT_EQ(o.file, "x.avi");
  // The same record is parsed into twice, so the mode has to be set anew by the second call.
  ASSERT_TRUE(Parse({"--list-codecs"}, &o, &error));
  EXPECT_EQ(o.mode, CliOptions::Mode::kListCodecs);
}
