// Scripts written on Windows: backslashes, drive letters and shares, other letter cases, names
// that mean nothing on Windows (trailing dots, devices), and errors that say where they looked.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/avisynth/paths/windows_path.h"
#include "tests/avisynth_filters/core_helpers.h"

namespace avs_filters_test {
namespace {

class WindowsPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestDir("winpath");
    for (const char* folder : {"Media", "Media/Sub", "lib", "Twins", "twins"})
      std::filesystem::create_directories(dir_ + folder);
    for (const char* file :
         {"Media/Clip.AVS", "Media/Sub/deep.avsi", "lib/Helpers.avsi", "Twins/x.txt", "twins/x.txt",
          "Media/case.txt", "Media/CASE.txt", "top.txt"})
      std::ofstream(dir_ + file) << "x";
  }

  // The file found for `written`, relative to the dir_/Media/ folder, "" when none.
  std::string Find(const std::string& written, const avs::DriveMap& drives = {},
                   std::vector<std::string>* warnings = nullptr) {
    avs::PathLookup lookup;
    bool found = avs::FindScriptPath(written, dir_ + "Media/", dir_, drives, &lookup);
    if (warnings != nullptr)
      *warnings = lookup.warnings;
    if (!found)
      return "";
    return lookup.found.rfind(dir_, 0) == 0 ? lookup.found.substr(dir_.size()) : lookup.found;
  }

  std::string dir_;
};

TEST_F(WindowsPathTest, SeparatorsCaseAndWindowsNames) {
  const struct {
    const char* written;
    const char* found;
  } kCases[] = {
      {"Clip.AVS", "Media/Clip.AVS"},
      {"clip.avs", "Media/Clip.AVS"},
      {"SUB\\Deep.AVSI", "Media/Sub/deep.avsi"},
      {"sub/deep.avsi", "Media/Sub/deep.avsi"},
      {"..\\LIB\\helpers.avsi", "lib/Helpers.avsi"},
      {".\\sub\\..\\Clip.avs", "Media/Clip.AVS"},
      {"sub\\\\deep.avsi", "Media/Sub/deep.avsi"},
      {"Clip.avs.", "Media/Clip.AVS"},
      {"Clip.avs  ", "Media/Clip.AVS"},
      {"missing.avs", ""},
      {"sub\\missing\\deep.avsi", ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Find(c.written), c.found) << c.written;
  avs::PathLookup device;
  EXPECT_FALSE(avs::FindScriptPath("out\\NUL.txt", dir_, dir_, {}, &device));
  EXPECT_EQ(device.problem, "\"out\\NUL.txt\" names the Windows device NUL.txt");
}

TEST_F(WindowsPathTest, DrivesAndSharesThroughTheMapOrTheScriptFolder) {
  // Without a map, ever shorter tails under the main script's folder.
  EXPECT_EQ(Find("D:\\video\\proj\\Media\\Clip.avs"), "Media/Clip.AVS");
  EXPECT_EQ(Find("d:/Top.TXT"), "top.txt");
  EXPECT_EQ(Find("\\\\server\\share\\media\\clip.avs"), "Media/Clip.AVS");
  EXPECT_EQ(Find("\\\\?\\C:\\x\\lib\\helpers.avsi"), "lib/Helpers.avsi");
  // "X:name" is relative to the current folder.
  EXPECT_EQ(Find("C:clip.avs"), "Media/Clip.AVS");
  // A map entry wins, and is the only place looked at.
  avs::DriveMap drives = {{"e:", dir_ + "Media/"}, {"\\\\nas\\films", dir_ + "lib/"}};
  EXPECT_EQ(Find("E:\\SUB\\deep.avsi", drives), "Media/Sub/deep.avsi");
  EXPECT_EQ(Find("\\\\NAS\\Films\\helpers.avsi", drives), "lib/Helpers.avsi");
  EXPECT_EQ(Find("E:\\lib\\helpers.avsi", drives), "");
  // Native absolute paths are used as they are.
  EXPECT_EQ(Find(dir_ + "top.txt"), "top.txt");
  EXPECT_EQ(Find(dir_ + "TOP.txt"), "top.txt");

  setenv("VANTREL_AVS_DRIVES", ("X:=" + dir_ + "lib;\\\\srv\\a/=" + dir_ + "Media;bad").c_str(), 1);
  avs::DriveMap parsed = avs::DriveMapFromEnvironment();
  unsetenv("VANTREL_AVS_DRIVES");
  EXPECT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed["x:"], dir_ + "lib/");
  EXPECT_EQ(parsed["\\\\srv\\a"], dir_ + "Media/");
}

TEST_F(WindowsPathTest, ShortNamesAndTheAnsiCodePage) {
  for (const char* folder : {"Program Files", "Programs Old"})
    std::filesystem::create_directories(dir_ + "Media/" + folder);
  std::ofstream(dir_ + "Media/Program Files/long file name.txt") << "x";
  std::ofstream(dir_ + "Media/caf\xC3\xA9 cr\xC3\xA8me.avs") << "x";  // UTF-8 on disk
  const struct {
    std::string written;
    std::string found;
  } kCases[] = {
      {"PROGRA~1\\LONGFI~1.TXT", "Media/Program Files/long file name.txt"},
      {"progra~2", "Media/Programs Old"},
      {"PROGRA~3", ""},
      {"PROGRA~1\\LONGFI~1.AVI", ""},
      // Windows-1252 bytes, as a script written on Windows holds them, and the same in UTF-8.
      {"CAF\xC9 CR\xC8ME.avs", "Media/caf\xC3\xA9 cr\xC3\xA8me.avs"},
      {"caf\xC3\xA9 cr\xC3\xA8me.avs", "Media/caf\xC3\xA9 cr\xC3\xA8me.avs"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Find(c.written), c.found) << c.written;
}

TEST_F(WindowsPathTest, SeveralCaseMatchesPickOneAndWarn) {
  std::vector<std::string> warnings;
  // A folder is wanted before the last component; then the closest letter case.
  EXPECT_EQ(Find("..\\TWINS\\x.txt", {}, &warnings), "Twins/x.txt");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Twins"), std::string::npos);
  EXPECT_NE(warnings[0].find("twins"), std::string::npos);
  EXPECT_EQ(Find("CASe.TXT", {}, &warnings), "Media/CASE.txt");
  EXPECT_EQ(Find("case.Txt", {}, &warnings), "Media/case.txt");
  // An exact name needs no choice.
  EXPECT_EQ(Find("CASE.txt", {}, &warnings), "Media/CASE.txt");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(WindowsPathTest, ScriptsRunUnchanged) {
  std::ofstream(dir_ + "lib/Helpers.avsi")
      << "function Framed(clip c) { return c.AddBorders(2, 2, 2, 2, color_white) }\n";
  std::ofstream(dir_ + "Media/Sub/deep.avsi") << "deep_value = 7\n";
  const std::string script =
      "Import(\"..\\lib\\helpers.avsi\")\n"
      "Import(\"C:\\Users\\me\\Media\\SUB\\Deep.avsi\")\n"
      "Assert(Exist(\"sub\\deep.AVSI\") && !Exist(\"sub\\none.avsi\"))\n"
      "BlankClip(length=deep_value, width=8, height=8, pixel_type=\"YV12\").Framed()";
  Evaluated e = Eval(script, dir_ + "Media/");
  EXPECT_EQ(e.vi().width, 12);
  EXPECT_EQ(e.vi().num_frames, 7);
  EXPECT_EQ(FrameBytes(*e.clip, 0)[0], 235);
  // Errors quote the path as written and say where they looked.
  EXPECT_EQ(
      ErrorOf("Import(\"..\\lib\\none.avsi\")", dir_ + "Media/"),
      "Import: couldn't open \"..\\lib\\none.avsi\" (the script names \"..\\lib\\none.avsi\"; "
      "looked for " +
          dir_ + "lib/none.avsi)");
  EXPECT_EQ(ErrorOf("AVISource(\"D:\\caps\\none.avi\")", dir_),
            "AVISource: \"" + dir_ +
                "caps/none.avi\": No such file or directory (the script "
                "names \"D:\\caps\\none.avi\"; looked for " +
                dir_ + "caps/none.avi, " + dir_ + "none.avi)");
}

}  // namespace
}  // namespace avs_filters_test
