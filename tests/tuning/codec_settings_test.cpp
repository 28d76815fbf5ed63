/*
 * Tests the table of codec settings and the helpers that read, write and delete its values in the
 * registry. The table tests compare g_CodecSettings by index with a hand-written copy, so adding
 * or moving a row means changing both, along with the fixed row numbers used here. The registry
 * tests share a fixture that gives each test its own registry file, so nothing carries over
 * between them. They check the returned codes, the caller's variable and, in places, the text of
 * the file.
 */
#include "tuning/CodecSettings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/scoped_registry.h"

namespace {

// The two lists run in parallel: labels[k] is the text shown for the stored number values[k].
struct ExpectedRow {
  const char* name;
  std::vector<std::string> labels;
  std::vector<int32_t> values;
};

// "0" to "31", "Disable", "1 Frame", "2 Frames"... as the table's numbered rows read.
ExpectedRow Numbers(const char* name, int last) {
  // Both ends count, so last = 31 gives 32 choices.
  ExpectedRow row{name, {}, {}};
  for (int i = 0; i <= last; ++i) {
    row.labels.push_back(std::to_string(i));
    row.values.push_back(i);
  }
  return row;
}
ExpectedRow Frames(const char* name, int last) {
  // The first two labels do not follow the "N Frames" pattern, so the loop starts at 2. With last
  // = 16 the row has 17 choices, from "Disable" (0) to "16 Frames" (16).
  ExpectedRow row{name, {"Disable", "1 Frame"}, {0, 1}};
  for (int i = 2; i <= last; ++i) {
    row.labels.push_back(std::to_string(i) + " Frames");
    row.values.push_back(i);
  }
  return row;
}

// The rows stand in the table's own order, because the test pairs them by index. Labels are
// compared character by character, so even the trailing space in "1 Thread " counts. The last
// table row takes a free number instead of a choice and is checked apart from these.
const std::vector<ExpectedRow>& Expected() {
  static const std::vector<ExpectedRow> rows = {
      {"Compression Optimization Type", {"No forced optimizations", "Best visual setting"}, {0, 1}},
      {"DenoiseOption", {"No Noise Filter", "Noise Filter"}, {0, 1}},
      {"Dquant Option", {"No Dquant", "I Frames", "I & P Frames", "I,P & B Frames"}, {0, 1, 2, 3}},
      {"Dquant Strength", {"Auto", "Weak", "Medium", "Strong"}, {0, 1, 2, 3}},
      Numbers("Force B Frame Delta QP", 31),
      {"Force LoopFilter", {"No Loop Filter", "Use Loop Filter"}, {0, 1}},
      {"Force Median", {"No Median Filtering", "Median Filtering"}, {0, 1}},
      {"Force NoiseEdgeRemoval", {"No", "Yes"}, {0, 1}},
      {"Force NumThreads", {"1 Thread ", "2 Threads", "4 Threads"}, {1, 2, 4}},
      {"Force Overlap", {"No Overlap Smoothing", "Overlap Smoothing"}, {0, 1}},
      {"Force Video Scaling",
       {"No Scaling", "Conservative Scaling", "Agressive scaling"},
       {0, 1, 2}},
      Frames("Lookahead", 16),
      {"Macroblock Mode Cost Method", {"SAD/Hadamard", "RD Cost"}, {0, 1}},
      {"Motion Match Method", {"SAD", "Hadamard", "Macroblock-adaptive"}, {0, 1, -1}},
      {"Motion Search Level",
       {"Luma", "Luma, Simple Chroma", "Luma, Chroma", "Adaptive", "Adaptive, Simple Chroma"},
       {0, 1, 2, -1, -2}},
      {"Motion Search Range",
       {"+63.75/-64.0 H, 31.75/-32.0 V", "+127.75/-128.0 H, +63.75/-64.0 V",
        "+511.75/-512.0 H, +127.75/-128.0 V", "+1023.75/-1024.0 H, +255.75/-256.0 V",
        "Macroblock-adaptive"},
       {0, 1, 2, 3, -1}},
      {"Motion Vector Coding Method",
       {"Encoder Defaults", "Horizontal", "Vertical", "Horizontal+Vertical"},
       {0, 1, 2, 3}},
      Frames("NumBFrames", 7),
      {"Perceptual Option", {"No", "Yes"}, {0, 1}},
      {"Video Type",
       {"Stadard", "Force Interlaced", "Fields/Interlaced", "Auto", "Default"},
       {0, 1, 2, 3, 4}},
      {"Minimum/Maximum Complexity",
       {"Fastest", "Faster", "Fast", "Medium", "Slower", "Slowest"},
       {0, 1, 2, 3, 4, 5}},
  };
  return rows;
}

// The choices of a row up to its end marker.
std::vector<int32_t> Choices(const CodecSettingDef& row) {
  std::vector<int32_t> values;
  // The bound is tested first, because a row that uses every slot has no room for an end marker.
  for (int k = 0; k < MAX_SETTING_CHOICES && row.values[k] != SETTING_END; ++k)
    values.push_back(row.values[k]);
  return values;
}

class RegistryHelpers : public ::testing::Test {
 protected:
  DWORD Write(const char* name, DWORD v) {
    return WriteRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, name, v);
  }
  DWORD Delete(const char* name) {
    return DeleteRegValue(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, name);
  }
  // The value read into a variable preset to 500, as the dialog reads it.
  DWORD Read(const char* name, bool* found) {
    // Starting from SETTING_END lets a test tell an untouched variable from one that was
    // overwritten.
    DWORD v = SETTING_END;
    *found = ReadRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, name, &v);
    return v;
  }
  // Writes a value of any type and size straight through the registry API, for data that
  // WriteRegDword cannot produce. The key is created if it is not there yet. A failed ASSERT
  // leaves only this helper, not the calling test.
  void Store(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), 0);
    RegCloseKey(key);
  }

  // Built before each test body and destroyed after it, which also undoes a test's own change to
  // VANTREL_REGISTRY.
  ScopedRegistry registry_;
};

}  // namespace

TEST(CodecSettingTable, HoldsTheTwentyTwoRowsWithTheirChoicesAndValues) {
  const auto& expected = Expected();
  // Row 21, the number row, makes the twenty-second; it is checked after the loop.
  ASSERT_EQ(expected.size(), 21u);
  for (size_t r = 0; r < expected.size(); ++r) {
    const CodecSettingDef& row = g_CodecSettings[r];
    SCOPED_TRACE(expected[r].name);
    EXPECT_STREQ(row.name, expected[r].name);
    EXPECT_EQ(Choices(row), expected[r].values);
    for (size_t k = 0; k < expected[r].labels.size(); ++k) {
      // This has to stop the test on a null label, since the next line would compare a null
      // pointer with a std::string.
      ASSERT_NE(row.choiceLabels[k], nullptr) << k;
      EXPECT_EQ(row.choiceLabels[k], expected[r].labels[k]);
    }
    // Slots past the last choice must be null, so a label without a value is caught too.
    for (size_t k = expected[r].labels.size(); k < MAX_SETTING_CHOICES; ++k)
      EXPECT_EQ(row.choiceLabels[k], nullptr) << k;
  }

  const CodecSettingDef& buffer = g_CodecSettings[21];
  EXPECT_STREQ(buffer.name, "Buffer Window Size");
  // A number row has the SETTING_NUMBER marker in its first slot and its default, 3000, in the
  // second. It has no labels.
  EXPECT_EQ(buffer.values[0], SETTING_NUMBER);
  EXPECT_EQ(buffer.values[1], 3000);
  EXPECT_EQ(buffer.choiceLabels[0], nullptr);
}

TEST(CodecSettingTable, GivesTheProgramsOwnRowsTheirExactTooltips) {
  EXPECT_STREQ(g_CodecSettings[20].description,
               "Vantrel Only! This will set the encoding complexity to the minimum level (for "
               "speed) or maximum level (for quality)\n(This will be effective for all video "
               "codecs not just VC-1)");
  EXPECT_STREQ(g_CodecSettings[20].valuesHelp,
               "N/A = Default Complexity level for the codec\n0 = Minimum Complexity Level "
               "(Fastest/Worst Quality)\n1 = Maximum Complexity (Slowest/Best Quality)");
  EXPECT_STREQ(g_CodecSettings[21].description,
               "Vantrel Only! This will set the Buffer Size used in Encoding. It specifies the "
               "maximum latency between when a stream is received and when it begins to be "
               "displayed. However, For video streams, a larger buffer window gives higher "
               "quality.");
  EXPECT_STREQ(g_CodecSettings[21].valuesHelp, "Size in MilliSeconds (Default: 3000)");
}

TEST(CodecSettingTable, ExplainsEveryCodecRowAndEachStoredValueOfTheShortLists) {
  // Rows 20 and 21 are left out because their texts are compared word for word in the test above.
  for (int r = 0; r < 20; ++r) {
    const CodecSettingDef& row = g_CodecSettings[r];
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.description, nullptr);
    ASSERT_NE(row.valuesHelp, nullptr);
    EXPECT_GT(std::string(row.description).size(), 40u);
    const std::vector<int32_t> values = Choices(row);
    // This skips the rows with 32, 17 and 8 choices: "Force B Frame Delta QP", "Lookahead" and
    // "NumBFrames".
    if (values.size() > 6)
      continue;  // the numbered lists give their range instead
    // The added newline lets the first line of the help match like the others. Searching from a
    // newline also keeps 1 apart from -1: "\n1 = " is not found in "\n-1 = ".
    const std::string help = std::string("\n") + row.valuesHelp;
    for (int32_t v : values)
      EXPECT_NE(help.find("\n" + std::to_string(v) + " = "), std::string::npos) << v;
  }
}

// A name must match in full apart from letter case. A mere beginning such as "Buffer Window" or a
// trailing space gives -1, and so do an empty and a null name.
TEST(FindSettingRow, IgnoresLetterCaseAndRefusesUnknownNames) {
  struct Case {
    const char* name;
    int row;
  } cases[] = {
      {"motion search level", 14},
      {"MOTION SEARCH LEVEL", 14},
      {"Compression Optimization Type", 0},
      {"buffer window size", 21},
      {"Buffer Window", -1},
      {"Motion Search Level ", -1},
      {"", -1},
      {nullptr, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindSettingRow(c.name), c.row) << (c.name ? c.name : "(null)");
  // Each name must lead back to its own index, which also proves that no two rows have names
  // differing only in letter case.
  for (int r = 0; r < CODEC_SETTING_COUNT; ++r)
    EXPECT_EQ(FindSettingRow(g_CodecSettings[r].name), r);
}

TEST_F(RegistryHelpers, WriteThenReadRoundTripsEverySignedValue) {
  // SETTING_END is the value that Read presets, so for that entry only the found flag shows that
  // something was stored.
  const int32_t values[] = {0, 1, 3000, -1, -2, INT32_MIN, INT32_MAX, SETTING_END};
  for (int32_t v : values) {
    EXPECT_EQ(Write("Motion Match Method", static_cast<DWORD>(v)), ERROR_SUCCESS);
    bool found = false;
    // The name is written in one letter case and read in another, so the lookup must ignore case.
    EXPECT_EQ(static_cast<int32_t>(Read("motion match method", &found)), v);
    EXPECT_TRUE(found) << v;
  }

  // -1 is stored as a REG_DWORD with all 32 bits set.
  EXPECT_EQ(Write("Motion Match Method", static_cast<DWORD>(-1)), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, 0, KEY_READ, &key), 0);
  DWORD type = 0;
  DWORD raw = 0;
  DWORD size = sizeof raw;
  ASSERT_EQ(RegQueryValueExA(key, "Motion Match Method", nullptr, &type,
                             reinterpret_cast<BYTE*>(&raw), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(raw, 0xFFFFFFFFu);
  // The registry file is text, and -1 appears there as eight lower-case hex digits.
  EXPECT_NE(registry_.Read().find("\"Motion Match Method\"=dword:ffffffff\n"), std::string::npos);
}

TEST_F(RegistryHelpers, ReadLeavesTheCallersDefaultWhenNothingFitsFourBytes) {
  bool found = true;
  EXPECT_EQ(Read("Buffer Window Size", &found), static_cast<DWORD>(SETTING_END));  // no key yet
  EXPECT_FALSE(found);

  // Six bytes with the closing zero, which is too long for a DWORD.
  Store("Text", REG_SZ, "12345", 6);
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Store("Eight", REG_BINARY, eight, sizeof eight);
  const BYTE two[2] = {7, 0};
  Store("Two", REG_BINARY, two, sizeof two);
  Store("Short text", REG_SZ, "ab", 3);

  EXPECT_EQ(Read("Text", &found), static_cast<DWORD>(SETTING_END));
  EXPECT_FALSE(found);
  EXPECT_EQ(Read("Eight", &found), static_cast<DWORD>(SETTING_END));
  EXPECT_FALSE(found);
  EXPECT_EQ(Read("Missing", &found), static_cast<DWORD>(SETTING_END));
  EXPECT_FALSE(found);
  // Read without regard to the type; a shorter value is zero-extended.
  EXPECT_EQ(Read("Two", &found), 7u);
  EXPECT_TRUE(found);
  // The three bytes 61 62 00 are read with the lowest first and the missing fourth byte as zero,
  // giving 0x00006261.
  EXPECT_EQ(Read("Short text", &found), 0x6261u);
  EXPECT_TRUE(found);
  // The value "Two" exists, so it is the null output pointer alone that makes the call return
  // false.
  EXPECT_FALSE(ReadRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, "Two", nullptr));
}

TEST_F(RegistryHelpers, DeleteRemovesOnlyThatValueAndIgnoresAMissingOne) {
  // The result depends on what is missing: without the key the caller gets ERROR_FILE_NOT_FOUND,
  // but once the key exists, deleting an absent value succeeds, as the second deletion below
  // shows.
  EXPECT_EQ(Delete("NumBFrames"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));  // no key yet
  ASSERT_EQ(Write("NumBFrames", 2), ERROR_SUCCESS);
  ASSERT_EQ(Write("Lookahead", 4), ERROR_SUCCESS);
  EXPECT_EQ(Delete("numbframes"), ERROR_SUCCESS);
  EXPECT_EQ(Delete("NumBFrames"), ERROR_SUCCESS);
  bool found = true;
  EXPECT_EQ(Read("NumBFrames", &found), static_cast<DWORD>(SETTING_END));
  EXPECT_FALSE(found);
  EXPECT_EQ(Read("Lookahead", &found), 4u);
  EXPECT_TRUE(found);
}

TEST_F(RegistryHelpers, ReportWhatTheRegistryRefuses) {
  EXPECT_EQ(WriteRegDword(nullptr, CODEC_SETTINGS_KEY, "Lookahead", 1),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(DeleteRegValue(nullptr, CODEC_SETTINGS_KEY, "Lookahead"),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A line break in the name is refused with an error code.
  EXPECT_EQ(Write("Bad\nName", 1), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A registry that cannot be written: the failure is returned, not success.
  registry_.Write("");
  // The empty write above makes registry.reg an ordinary file. A path that treats it as a folder
  // can be neither created nor opened, whatever the user's rights. The fixture restores the
  // variable afterwards.
  setenv("VANTREL_REGISTRY", (registry_.File() + "/inside-a-file.reg").c_str(), 1);
  EXPECT_NE(Write("Lookahead", 1), ERROR_SUCCESS);
  bool found = true;
  // The value does not matter here. The flag starts as true, so the check proves that the failed
  // read cleared it.
  Read("Lookahead", &found);
  EXPECT_FALSE(found);
}
