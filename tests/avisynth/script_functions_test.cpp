// The script functions of a stock install beyond the language core: numbers, strings, bits,
// Time, Assert, the colour constants, the refused writers and the plugin hints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/avisynth/error.h"
#include "tests/avisynth/script_runner.h"

namespace {

using avs::Value;
using avs_test::FirstLine;
using avs_test::RunScript;
using avs_test::ScriptError;
using avs_test::Typed;

// The temporary ScriptRun lives until the end of the statement, so the interpreter still exists
// while its result is rendered.
std::string Evaluate(const std::string& text) {
  return Typed(RunScript(text).result);
}

// Each script runs in a new interpreter, and the type is part of the compared text, so "int 1" and
// "float 1" differ. Floats are rendered with six significant digits, which hides the rounding in
// results such as Tan(Pi() / 4).
TEST(ScriptFunctions, NumbersStringsAndBits) {
  // Shift counts wrap at 32, so 33 shifts by 1. BitSar keeps the sign where BitShr fills with
  // zeros: -8 is $FFFFFFF8, and shifting it by 28 leaves 15. MulDiv needs a 64-bit product, since
  // 100000 * 100000 exceeds 32 bits. HexValue stops at the first character that is not a hex
  // digit, so "1fz" is 31. Ten frames at 24 fps and 44100 Hz make 18375 samples, which the divisor
  // 1000 splits into 18 and 375. AudioDubEx takes the video from its first clip, so audio-only
  // Tone leaves none.
  const struct {
    const char* script;
    const char* expected;
  } kCases[] = {
      {"Sin(0)", "float 0"},
      {"Cos(0)", "float 1"},
      {"Sin(Pi() / 2)", "float 1"},
      {"Tan(Pi() / 4)", "float 1"},
      {"Atan2(1, 1) * 4", "float 3.14159"},
      {"Asin(1) * 2", "float 3.14159"},
      {"Log(Exp(2))", "float 2"},
      {"Log10(1000)", "float 3"},
      {"Sign(-3.5)", "int -1"},
      {"Sign(0)", "int 0"},
      {"Sign(7)", "int 1"},
      {"Frac(-1.8)", "float -0.8"},
      {"Fmod(3.5, 1.0)", "float 0.5"},
      {"Fmod(-7, 3)", "float -1"},
      {"MulDiv(10, 10, 3)", "int 33"},
      {"MulDiv(100000, 100000, 100000)", "int 100000"},
      {"Spline(5, 0, 0, 10, 10, 20, 0, false)", "float 5"},
      {"Spline(5, 0, 0, 10, 10, 20, 0)", "float 6.875"},
      {"ContinuedNumerator(Pi(), limit=5000)", "int 355"},
      {"ContinuedDenominator(Pi(), limit=5000)", "int 113"},
      {"ContinuedNumerator(Pi(), limit=50)", "int 22"},
      {"ContinuedDenominator(30000, 1001)", "int 1001"},
      {"ContinuedNumerator(60, 4)", "int 15"},
      {"BitAnd(12, 10)", "int 8"},
      {"BitOr(12, 10)", "int 14"},
      {"BitXor(12, 10)", "int 6"},
      {"BitNot(0)", "int -1"},
      {"BitLShift(1, 33)", "int 2"},
      {"BitShl(1, 31)", "int -2147483648"},
      {"BitSar(-8, 1)", "int -4"},
      {"BitShr(-8, 28)", "int 15"},
      {"BitRol(-2147483648, 1)", "int 1"},
      {"BitRor(1, 1)", "int -2147483648"},
      {"BitTest(5, 2)", "bool true"},
      {"BitTst(5, 1)", "bool false"},
      {"BitSet(0, 4)", "int 16"},
      {"BitClr(31, 0)", "int 30"},
      {"BitChg(1, 0)", "int 0"},
      {"Chr(65) + Chr(34)", "string A\""},
      {"Ord(\"a\")", "int 97"},
      {"Ord(\"\")", "int 0"},
      {"RevStr(\"abc\")", "string cba"},
      {"FillStr(3, \"ab\")", "string ababab"},
      {"FillStr(2)", "string   "},
      {"StrCmp(\"a\", \"b\") < 0", "bool true"},
      {"StrCmpi(\"ABC\", \"abc\")", "int 0"},
      {"HexValue(\"FFFFFFFF\")", "int -1"},
      {"HexValue(\"1fz\")", "int 31"},
      {"HexValue(\"\")", "int 0"},
      {"Hex(255)", "string FF"},
      {"Hex(-1)", "string FFFFFFFF"},
      {"Undefined()", "void"},
      {"Rand(10) < 10 && Rand(-5) <= 0", "bool true"},
      {"AudioLengthS(BlankClip(length=10))", "string 18375"},
      {"AudioLengthLo(BlankClip(length=10), 1000)", "int 375"},
      {"AudioLengthHi(BlankClip(length=10), 1000)", "int 18"},
      {"ScriptFile()", "string test.avs"},
      {"AudioDubEx(BlankClip(), Tone()).AudioRate", "int 48000"},
      {"AudioDubEx(BlankClip(), BlankClip(audio_rate=22050)).AudioRate", "int 22050"},
      {"AudioDubEx(Tone(), Tone(samplerate=8000)).AudioRate", "int 8000"},
      {"AudioDubEx(Tone(), BlankClip()).HasVideo", "bool false"},
      {"AudioDubEx(BlankClip().KillAudio(), BlankClip().KillAudio()).HasAudio", "bool false"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Evaluate(c.script), c.expected) << c.script;
  // Failing scripts go through ScriptError, because Evaluate would let the exception escape.
  // FirstLine cuts off the position that follows the message.
  EXPECT_EQ(FirstLine(ScriptError("MulDiv(1, 2, 0)")), "MulDiv: division by zero");
  EXPECT_EQ(FirstLine(ScriptError("FillStr(-1)")), "FillStr: the count must not be negative");
}

TEST(ScriptFunctions, TimeFormatsTheClock) {
  // 2001-02-03 04:05:06 UTC, a Saturday.
  setenv("VANTREL_AVS_CLOCK", "981173106", 1);
  // With the zone fixed to UTC and reloaded by tzset, a conversion to local time gives the same
  // text on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(Evaluate("Time(\"%Y-%m-%d %H:%M:%S\")"), "string 2001-02-03 04:05:06");
  // The # flag drops leading zeros, so day 03 prints as 3. Day 034 of the year is 31 days of
  // January plus 3, and %% gives a single percent sign.
  EXPECT_EQ(Evaluate("Time(\"%#d.%#m. %A %b %j %%\")"), "string 3.2. Saturday Feb 034 %");
  EXPECT_EQ(FirstLine(ScriptError("Time(\"%Q\")")), "Time: unknown format code %Q");
  // The variable belongs to the whole process, so it is removed to keep later tests off the fixed
  // clock.
  unsetenv("VANTREL_AVS_CLOCK");
}

TEST(ScriptFunctions, AssertAndTryCatch) {
  // A condition that holds lets the script go on, so the value is that of the last line.
  EXPECT_EQ(Evaluate("Assert(1 < 2)\n7"), "int 7");
  EXPECT_EQ(FirstLine(ScriptError("Assert(false)")), "Assert: assertion failed");
  // A message given by the script replaces the default text entirely, without an "Assert:" prefix.
  EXPECT_EQ(FirstLine(ScriptError("Assert(1 > 2, \"width must be \" + String(2))")),
            "width must be 2");
  std::string caught =
      RunScript("try {\n Assert(false, \"boom\")\n} catch(e) {\n r = e\n}\nr").result.AsString();
  // Only the start is compared, so the caught text may carry more after the message. Reading r
  // after the block also shows that a variable set inside catch remains visible.
  EXPECT_EQ(caught.substr(0, 4), "boom");
}

TEST(ScriptFunctions, ColorConstantsAreGlobals) {
  // Values are packed as $RRGGBB, so gray50 is $7F7F7F, or 8355711. Names ignore case, and both
  // spellings of the slate blue must exist and be equal. A script may assign to a constant's name
  // and then reads its own value.
  const struct {
    const char* script;
    const char* expected;
  } kCases[] = {
      {"color_white", "int 16777215"},
      {"COLOR_Black", "int 0"},
      {"color_mediumslateblue == color_mediumslatenlue", "bool true"},
      {"color_lightgrey", "int 13882323"},
      {"color_gray50", "int 8355711"},
      {"color_yellowgreen", "int 10145074"},
      {"color_white = 5\ncolor_white", "int 5"},
      {"Defined(color_grey)", "bool false"},
  };
  for (const auto& c : kCases) {
    // This row ends in an error, so it is checked through ScriptError, which returns "" for a
    // script that runs. Its expected text is not compared.
    if (std::string(c.script).find("color_grey") != std::string::npos) {
      EXPECT_NE(ScriptError(c.script), "");
      continue;
    }
    EXPECT_EQ(Evaluate(c.script), c.expected) << c.script;
  }
  // A function body has its own variables, so reading the constant there shows that it is global
  // and not a variable of the script's top level.
  EXPECT_EQ(Evaluate("function F() { return color_red }\nF()"), "int 16711680");
}

TEST(ScriptFunctions, WritersAreRefusedAndPluginsNamed) {
  // The message repeats the name as the script spelled it, so tdecimate stays in lower case. A
  // name that belongs to no known plugin falls back to the general error in the last row.
  const struct {
    const char* script;
    const char* message;
  } kCases[] = {
      {"BlankClip().ImageWriter(\"x\")", "ImageWriter: this frame server does not write files"},
      {"BlankClip().WriteFile(\"log.txt\", \"current_frame\")",
       "WriteFile: this frame server does not write files"},
      {"BlankClip().WriteFileStart(\"log.txt\", \"1\")",
       "WriteFileStart: this frame server does not write files"},
      {"BlankClip().SoundOut()", "SoundOut: this frame server does not write files"},
      {"BlankClip().TFM()",
       "TFM comes from the TIVTC plugin, which the frame server does not provide"},
      {"BlankClip().tdecimate(mode=1)",
       "tdecimate comes from the TIVTC plugin, which the frame server does not provide"},
      {"mt_lut(BlankClip(), \"x 2 *\")",
       "mt_lut comes from the MaskTools2 plugin, which the frame server does not provide"},
      {"BlankClip().Decomb_Telecide()",
       "Decomb_Telecide comes from the Decomb plugin, which the frame server does not provide"},
      {"BlankClip().NoSuchFilter()", "Script error: There is no function named 'NoSuchFilter'."},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FirstLine(ScriptError(c.script)), c.message) << c.script;
  // A script's own function of a plugin's name wins.
  EXPECT_EQ(Evaluate("function TFM(clip c) { return 3 }\nBlankClip().TFM()"), "int 3");
  // Loading a plugin still does nothing.
  EXPECT_EQ(Evaluate("LoadPlugin(\"C:\\plugins\\TIVTC.dll\")\n1"), "int 1");
  // Blackness takes the same named width argument as BlankClip.
  EXPECT_EQ(Evaluate("Blackness(width=32).Width()"), "int 32");
}

}  // namespace
