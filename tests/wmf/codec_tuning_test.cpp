// The codec tuning values of the user's registry and the effort levels, as encoder options.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "codecs/vc1/activity.h"
#include "codecs/vc1/encoder.h"
#include "platform/win32/registry.h"
#include "platform/wmf/codec_table.h"
#include "platform/wmf/codec_tuning.h"
#include "tests/support/asf_inspector.h"
#include "tests/wmf/wmf_fixture.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace wmf_test {
namespace {

using wmf::AvailableVideoCodecs;
using wmf::CodecContextPtr;

// Compares the text of the names, not the pointers. A miss records a failure and still returns the
// first table entry, so that the caller has a valid reference; this needs a table with at least
// one codec.
const wmf::VideoCodec& CodecNamed(const char* encoder) {
  for (const wmf::VideoCodec* codec : AvailableVideoCodecs()) {
    if (std::string(codec->encoder) == encoder)
      return *codec;
  }
  ADD_FAILURE() << encoder << " is not in the codec table";
  return *AvailableVideoCodecs()[0];
}

// The context is allocated for the named encoder, so it carries that encoder's private options
// with their defaults. It is not opened: the tests read back what the tuning wrote and encode
// nothing with it.
CodecContextPtr Context(const wmf::VideoCodec& codec) {
  return CodecContextPtr(avcodec_alloc_context3(avcodec_find_encoder_by_name(codec.encoder)));
}

// Searches the child objects as well, because an option such as "mbd" can live in the encoder's
// private data and not in the context itself. The odd starting value keeps a failed lookup from
// passing for a real setting such as 0.
int64_t Option(AVCodecContext* c, const char* name) {
  int64_t value = -12345;
  EXPECT_GE(av_opt_get_int(c, name, AV_OPT_SEARCH_CHILDREN, &value), 0) << name;
  return value;
}

// Builds a lookup from a map, so a test can pose as the registry without writing to it. The map is
// captured by value and lives as long as the lookup does. A missing name returns false and leaves
// the output alone, which is how a row with no stored value looks to the tuning code.
wmf::TuningLookup Values(std::map<std::string, int32_t> values) {
  return [values](const char* name, int32_t* value) {
    auto it = values.find(name);
    if (it == values.end())
      return false;
    *value = it->second;
    return true;
  };
}

TEST(CodecTuning, StoredValuesBecomeEncoderOptions) {
  const wmf::VideoCodec& wmv2 = CodecNamed("wmv2");
  const wmf::VideoCodec& wmv1 = CodecNamed("wmv1");
  struct Case {
    const char* name;
    int32_t value;
    const wmf::VideoCodec* codec;
    // A function and not an expected number, since the results land in different places: flags,
    // context fields and options read by name.
    std::function<void(AVCodecContext*)> check;
  };
  // Each case stores a single row, so an effect can come from that row alone. "Force LoopFilter"
  // appears twice with the same value and opposite outcomes, because the codec decides whether the
  // row applies.
  const Case cases[] = {
      {"Force LoopFilter", 1, &wmv2,
       [](AVCodecContext* c) { EXPECT_TRUE(c->flags & AV_CODEC_FLAG_LOOP_FILTER); }},
      // wmv1 would filter its references without telling the decoder.
      {"Force LoopFilter", 1, &wmv1,
       [](AVCodecContext* c) { EXPECT_FALSE(c->flags & AV_CODEC_FLAG_LOOP_FILTER); }},
      {"DenoiseOption", 1, &wmv2,
       [](AVCodecContext* c) { EXPECT_EQ(Option(c, "noise_reduction"), 500); }},
      {"Macroblock Mode Cost Method", 1, &wmv2,
       [](AVCodecContext* c) { EXPECT_EQ(Option(c, "mbd"), 2); }},
      {"Motion Match Method", 1, &wmv1,
       [](AVCodecContext* c) {
         EXPECT_EQ(c->me_cmp, 2);
         EXPECT_EQ(c->me_sub_cmp, 2);
       }},
      {"Motion Match Method", -1, &wmv2,
       [](AVCodecContext* c) {
         // Unlike the value 1, which sets both comparisons to 2, -1 changes the sub-pixel one and
         // leaves the whole-pixel one at 0.
         EXPECT_EQ(c->me_cmp, 0);
         EXPECT_EQ(c->me_sub_cmp, 2);
       }},
      {"Motion Search Level", 2, &wmv2,
       [](AVCodecContext* c) { EXPECT_TRUE(c->me_cmp & FF_CMP_CHROMA); }},
      {"Motion Search Range", 2, &wmv2, [](AVCodecContext* c) { EXPECT_EQ(c->me_range, 512); }},
      {"Compression Optimization Type", 1, &wmv2,
       [](AVCodecContext* c) { EXPECT_EQ(Option(c, "trellis"), 1); }},
      // Values the encoder cannot honour change nothing.
      {"Motion Search Range", 9, &wmv2, [](AVCodecContext* c) { EXPECT_EQ(c->me_range, 0); }},
      {"Macroblock Mode Cost Method", 7, &wmv2,
       [](AVCodecContext* c) { EXPECT_EQ(Option(c, "mbd"), 0); }},
      {"NumBFrames", 3, &wmv2, [](AVCodecContext* c) { EXPECT_EQ(c->max_b_frames, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.value) + " on " + c.codec->encoder);
    CodecContextPtr context = Context(*c.codec);
    // Gives the "NumBFrames" case a known start, so that the 0 it expects afterwards means the
    // stored 3 was ignored.
    context->max_b_frames = 0;
    wmf::ApplyCodecTuning(context.get(), *c.codec, Values({{c.name, c.value}}));
    c.check(context.get());
  }
}

// The registry rows as settings of the own VC-1 encoder; values outside a row's choices, and
// rows whose tools it lacks, leave its defaults.
TEST(CodecTuning, StoredValuesBecomeVc1Settings) {
  using vantrel::vc1::MatchMethod;
  using vantrel::vc1::ModeCost;
  using vantrel::vc1::Settings;
  struct Case {
    // Several rows can be stored together, as some only show their meaning in combination, such as
    // the option and the strength of Dquant.
    std::map<std::string, int32_t> stored;
    std::function<void(const Settings&)> check;
  };
  // The cases with refused values compare against this object and not against literals, so they
  // still hold when a default of the encoder changes. The lambdas take their own copy.
  const Settings defaults;
  // Not every row is copied straight into its setting: "Force NumThreads" 3 comes out as 2 threads
  // and 9 as 4, and "Compression Optimization Type" 1 only promises a complexity of at least 4.
  const Case cases[] = {
      {{{"Force LoopFilter", 1}}, [](const Settings& s) { EXPECT_TRUE(s.loopFilter); }},
      {{{"Force LoopFilter", 0}}, [](const Settings& s) { EXPECT_FALSE(s.loopFilter); }},
      {{{"Macroblock Mode Cost Method", 0}},
       [](const Settings& s) { EXPECT_EQ(s.modeCost, ModeCost::kDistortion); }},
      {{{"Motion Match Method", -1}},
       [](const Settings& s) { EXPECT_EQ(s.matchMethod, MatchMethod::kAdaptive); }},
      {{{"Motion Match Method", 1}},
       [](const Settings& s) { EXPECT_EQ(s.matchMethod, MatchMethod::kHadamard); }},
      {{{"Minimum/Maximum Complexity", 5}}, [](const Settings& s) { EXPECT_EQ(s.complexity, 5); }},
      {{{"Compression Optimization Type", 1}},
       [](const Settings& s) { EXPECT_GE(s.complexity, 4); }},
      {{{"Force Overlap", 1}}, [](const Settings& s) { EXPECT_TRUE(s.overlap); }},
      {{{"Force NumThreads", 3}}, [](const Settings& s) { EXPECT_EQ(s.threads, 2); }},
      {{{"Motion Search Range", 2}}, [](const Settings& s) { EXPECT_EQ(s.mvRange, 2); }},
      {{{"Motion Search Level", -2}}, [](const Settings& s) { EXPECT_TRUE(s.chromaSearch); }},
      {{{"Force NumThreads", 9}}, [](const Settings& s) { EXPECT_EQ(s.threads, 4); }},
      {{{"Dquant Option", 2}, {"Dquant Strength", 3}},
       [](const Settings& s) {
         // The option widens step by step over the picture types: 2 covers intra and inter
         // pictures, and 3 in the next case brings in the bidirectional ones.
         EXPECT_EQ(s.dquantPictures, vantrel::vc1::kDquantIntra | vantrel::vc1::kDquantInter);
         EXPECT_EQ(s.dquantStrength, vantrel::vc1::DquantStrength::kStrong);
       }},
      {{{"Dquant Option", 3}, {"Dquant Strength", 0}},
       [](const Settings& s) {
         EXPECT_TRUE(s.dquantPictures & vantrel::vc1::kDquantBidirectional);
         EXPECT_EQ(s.dquantStrength, vantrel::vc1::DquantStrength::kConservative);
       }},
      {{{"Dquant Strength", 1}, {"Perceptual Option", 1}},
       [](const Settings& s) {
         // A strength without the option is kept in the settings but switches no picture type on.
         EXPECT_EQ(s.dquantPictures, 0);
         EXPECT_EQ(s.dquantStrength, vantrel::vc1::DquantStrength::kWeak);
         EXPECT_TRUE(s.perceptual);
       }},
      {{{"Force Video Scaling", 1}, {"Force LoopFilter", 0}},
       [](const Settings& s) { EXPECT_EQ(s.videoScaling, 1); }},
      {{{"Dquant Option", 4},
        {"Dquant Strength", -1},
        {"Perceptual Option", 2},
        {"Force Video Scaling", 3}},
       [defaults](const Settings& s) {
         // Each stored number lies outside its row's choices: 4 where 3 is still taken, -1 where 0
         // is, and so on. The settings must look as if nothing had been stored.
         EXPECT_EQ(s.dquantPictures, defaults.dquantPictures);
         EXPECT_EQ(s.dquantStrength, defaults.dquantStrength);
         EXPECT_FALSE(s.perceptual);
         EXPECT_EQ(s.videoScaling, 0);
       }},
      {{{"NumBFrames", 3}, {"Force B Frame Delta QP", 31}, {"Lookahead", 16}},
       [](const Settings& s) {
         // 31 and 16 sit at the edge of what is accepted: the next case stores 32 for the delta
         // and sees it ignored.
         EXPECT_EQ(s.bFrames, 3);
         EXPECT_EQ(s.bDeltaQp, 31);
         EXPECT_EQ(s.lookahead, 16);
       }},
      {{{"NumBFrames", 8}, {"Force B Frame Delta QP", 32}, {"Lookahead", -1}},
       [defaults](const Settings& s) {
         // 8 B frames are refused as a whole and not cut down to 7, a number that the "Video Type"
         // cases store and keep.
         EXPECT_EQ(s.bFrames, defaults.bFrames);
         EXPECT_EQ(s.bDeltaQp, defaults.bDeltaQp);
         EXPECT_EQ(s.lookahead, defaults.lookahead);
       }},
      {{{"DenoiseOption", 1}, {"Force Median", 1}, {"Force NoiseEdgeRemoval", 1}},
       [](const Settings& s) {
         EXPECT_TRUE(s.denoise);
         EXPECT_TRUE(s.medianFilter);
         EXPECT_TRUE(s.noisyEdgeRemoval);
       }},
      {{{"Motion Match Method", 7}, {"Force Overlap", 5}},
       [defaults](const Settings& s) {
         EXPECT_EQ(s.matchMethod, defaults.matchMethod);
         EXPECT_EQ(s.overlap, defaults.overlap);
       }},
  };
  for (const Case& c : cases) {
    Settings s;
    // Start from the opposite of what a stored loop-filter value asks for.
    s.loopFilter = !c.stored.count("Force LoopFilter") || c.stored.at("Force LoopFilter") == 0;
    // A stored 1 starts from a filter that is off and a stored 0 from one that is on, so a tuning
    // that did nothing would fail both cases.
    wmf::ApplyVc1Tuning(&s, Values(c.stored));
    // Names the case by its alphabetically first row, as the map is sorted. Every case therefore
    // needs at least one stored row.
    SCOPED_TRACE(c.stored.begin()->first);
    c.check(s);
  }
}

// "Video Type" codes interlaced frames, or fields, where the profile and the frame height allow
// them, and progressive frames everywhere else; B frames stay with field pictures too. The
// stream is still made in every case.
TEST(CodecTuning, VideoTypeCodesInterlacedFramesWhereTheyCanBe) {
  using vantrel::vc1::FieldCoding;
  using vantrel::vc1::Profile;
  // The first three fields and `bFrames` go in, the others are the expected outcome. The defaults
  // let the rows without B frames stay short.
  struct Case {
    Profile profile;
    int height;
    int32_t videoType;
    bool interlaced;
    FieldCoding fields;
    bool perPicture = false;  // each frame progressive, interlaced or fields
    int bFrames = 0;          // stored NumBFrames
    int bFramesLeft = 0;
  };
  // The values build on each other: 1 gives interlaced frames without fields, 2 fields always, 3 a
  // choice for each frame, and 4 the same choice with progressive frames allowed as well. 0 and
  // the unknown 5 stay progressive. Height 570 and the Main profile turn the same requests down,
  // without touching the B frames.
  const Case cases[] = {
      {Profile::kAdvanced, 576, 1, true, FieldCoding::kNever},
      {Profile::kAdvanced, 576, 2, true, FieldCoding::kAlways},
      {Profile::kAdvanced, 576, 3, true, FieldCoding::kPerFrame},
      {Profile::kAdvanced, 576, 4, true, FieldCoding::kPerFrame, true},
      {Profile::kAdvanced, 576, 0, false, FieldCoding::kNever},
      {Profile::kAdvanced, 576, 5, false, FieldCoding::kNever},
      {Profile::kAdvanced, 570, 1, false, FieldCoding::kNever},
      {Profile::kAdvanced, 570, 2, false, FieldCoding::kNever, false, 2, 2},
      {Profile::kMain, 576, 2, false, FieldCoding::kNever},
      {Profile::kAdvanced, 576, 1, true, FieldCoding::kNever, false, 2, 2},
      {Profile::kAdvanced, 576, 2, true, FieldCoding::kAlways, false, 2, 2},
      {Profile::kAdvanced, 576, 3, true, FieldCoding::kPerFrame, false, 1, 1},
      {Profile::kAdvanced, 576, 4, true, FieldCoding::kPerFrame, true, 7, 7},
  };
  for (const Case& c : cases) {
    vantrel::vc1::Settings s;
    // Profile and size have to be in place before the tuning runs, because it decides from them
    // whether interlaced coding is possible.
    s.profile = c.profile;
    s.width = 720;
    s.height = c.height;
    // The B-frame row is stored in every case, even as 0, so the expected count comes from the
    // stored value and not from the encoder's default.
    wmf::ApplyVc1Tuning(&s, Values({{"Video Type", c.videoType}, {"NumBFrames", c.bFrames}}));
    const std::string what = "profile " + std::to_string(static_cast<int>(c.profile)) +
                             ", height " + std::to_string(c.height) + ", Video Type " +
                             std::to_string(c.videoType) + ", B frames " +
                             std::to_string(c.bFrames);
    EXPECT_EQ(s.interlaced, c.interlaced) << what;
    EXPECT_EQ(s.fieldCoding, c.fields) << what;
    EXPECT_EQ(s.bFrames, c.bFramesLeft) << what;
    EXPECT_EQ(s.frameTypePerPicture, c.perPicture) << what;
    std::string error;
    // The fields can each be right and still form a combination the encoder rejects. Creating one
    // proves that the tuned settings are usable together, and the error text goes into the message
    // if not.
    EXPECT_NE(vantrel::vc1::Encoder::Create(s, &error), nullptr) << what << ": " << error;
  }
}

// "Motion Vector Coding Method" widens the MV differentials of interlaced pictures only, and the
// stream is still made.
TEST(CodecTuning, MotionVectorCodingMethodWidensInterlacedDifferentials) {
  using vantrel::vc1::Profile;
  struct Case {
    Profile profile;
    int32_t videoType;
    int32_t method;
    // Expected setting after tuning; 0 stands where the stored method has no effect.
    int dmvCoding;
  };
  // Methods 1 to 3 arrive unchanged when the picture is interlaced. The zeros have different
  // causes: method 0 itself, Video Type 0, the Main profile, and method 4, which is outside the
  // choices.
  const Case cases[] = {
      {Profile::kAdvanced, 1, 1, 1}, {Profile::kAdvanced, 4, 2, 2}, {Profile::kAdvanced, 1, 3, 3},
      {Profile::kAdvanced, 1, 0, 0}, {Profile::kAdvanced, 0, 3, 0}, {Profile::kMain, 1, 2, 0},
      {Profile::kAdvanced, 1, 4, 0},
  };
  for (const Case& c : cases) {
    vantrel::vc1::Settings s;
    s.profile = c.profile;
    // The Advanced profile gets interlaced coding at this size in the test above, so the height
    // cannot be what holds a method back here.
    s.width = 720;
    s.height = 576;
    wmf::ApplyVc1Tuning(
        &s, Values({{"Video Type", c.videoType}, {"Motion Vector Coding Method", c.method}}));
    EXPECT_EQ(s.dmvCoding, c.dmvCoding) << "Video Type " << c.videoType << ", method " << c.method;
    std::string error;
    EXPECT_NE(vantrel::vc1::Encoder::Create(s, &error), nullptr) << error;
  }
}

// "Best visual setting" stands for values of seven rows; a value stored for one of them wins.
TEST(CodecTuning, BestVisualSettingPresetsRowsWithoutStoredValues) {
  using vantrel::vc1::MatchMethod;
  using vantrel::vc1::Settings;
  // The five expected settings come from four rows, since "Motion Search Range" decides both
  // `mvRange` and `adaptiveRange`.
  struct Case {
    const char* name;
    std::map<std::string, int32_t> stored;
    bool chromaSearch;
    MatchMethod match;
    bool adaptiveRange;
    int mvRange;
    bool loopFilter;
  };
  // The third case shows the precedence. The preset alone gives range 3 with the adaptive search
  // on; a stored range of 2 replaces both, giving 2 with the adaptive search off, while chroma
  // search, match method and loop filter still come from the preset.
  const Case cases[] = {
      {"preset alone",
       {{"Compression Optimization Type", 1}},
       true,
       MatchMethod::kAdaptive,
       true,
       3,
       true},
      {"stored values override",
       {{"Compression Optimization Type", 1},
        {"Force LoopFilter", 0},
        {"Motion Match Method", 1},
        {"Motion Search Range", 0},
        {"Motion Search Level", 0}},
       false,
       MatchMethod::kHadamard,
       false,
       0,
       false},
      {"one override, the rest preset",
       {{"Compression Optimization Type", 1}, {"Motion Search Range", 2}},
       true,
       MatchMethod::kAdaptive,
       false,
       2,
       true},
      {"no forced optimizations",
       {{"Compression Optimization Type", 0}},
       false,
       MatchMethod::kSad,
       false,
       0,
       false},
      {"a value outside the choices is no preset",
       {{"Compression Optimization Type", 2}},
       false,
       MatchMethod::kSad,
       false,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    // Starts with the filter off, so that a true afterwards can only come from the preset. No case
    // may depend on the encoder's default here.
    s.loopFilter = false;
    wmf::ApplyVc1Tuning(&s, Values(c.stored));
    EXPECT_EQ(s.chromaSearch, c.chromaSearch);
    EXPECT_EQ(s.matchMethod, c.match);
    EXPECT_EQ(s.adaptiveSearchRange, c.adaptiveRange);
    EXPECT_EQ(s.mvRange, c.mvRange);
    EXPECT_EQ(s.loopFilter, c.loopFilter);
  }
}

// The Advanced profile keeps its B frames, and its I pictures take quantisers by macroblock,
// which its entry point then announces.
TEST(CodecTuning, AdvancedProfileKeepsBFramesAndIntraDquant) {
  vantrel::vc1::Settings s;
  s.profile = vantrel::vc1::Profile::kAdvanced;
  wmf::ApplyVc1Tuning(&s, Values({{"NumBFrames", 2}, {"Dquant Option", 1}}));
  EXPECT_EQ(s.bFrames, 2);
  // Compared as a whole and not by a single bit: option 1 must select intra pictures and nothing
  // else.
  EXPECT_EQ(s.dquantPictures, vantrel::vc1::kDquantIntra);
  EXPECT_TRUE(vantrel::vc1::SequenceHasDquant(s));
  // Only the profile changes and the tuning is not run again, so `dquantPictures` still asks for
  // intra pictures. The answer must turn false all the same, because it depends on the profile as
  // well as on the picture types.
  s.profile = vantrel::vc1::Profile::kMain;
  EXPECT_FALSE(vantrel::vc1::SequenceHasDquant(s));
}

// The levels are cumulative: each one keeps the searches of the level below and adds one more.
TEST(CodecTuning, EffortLevelsAddSearches) {
  const wmf::VideoCodec& wmv2 = CodecNamed("wmv2");
  struct Level {
    DWORD level;
    int subcmp, lastPred, trellis, mbd, cmp;
  };
  // The columns follow the order of the fields in Level. Going up, 1 sets the sub-pixel
  // comparison, 2 the predictor count, 3 trellis, 4 the macroblock decision and 5 the whole-pixel
  // comparison.
  const Level levels[] = {{0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}, {2, 2, 2, 0, 0, 0},
                          {3, 2, 2, 1, 0, 0}, {4, 2, 2, 1, 2, 0}, {5, 2, 2, 1, 2, 2}};
  for (const Level& l : levels) {
    SCOPED_TRACE(l.level);
    // A new context for each level; with a shared one, values left by a lower level would hide a
    // setting that a higher level fails to make itself.
    CodecContextPtr c = Context(wmv2);
    wmf::ApplyComplexity(c.get(), l.level);
    EXPECT_EQ(c->me_sub_cmp, l.subcmp);
    EXPECT_EQ(c->last_predictor_count, l.lastPred);
    EXPECT_EQ(Option(c.get(), "trellis"), l.trellis);
    EXPECT_EQ(Option(c.get(), "mbd"), l.mbd);
    EXPECT_EQ(c->me_cmp, l.cmp);
  }
}

// The user's tuning values under `key`, as the options window stores them, and their removal.
bool StoreTuningValues(const char* key, const std::map<std::string, int32_t>& values) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return false;
  // The `&&` in the loop skips the remaining writes after the first failure, but the loop still
  // ends normally, so the key is closed on both paths.
  bool stored = true;
  for (const auto& [name, value] : values) {
    // The registry keeps unsigned 32-bit values. A tuning value of -1 is stored as 0xFFFFFFFF and
    // turns back into -1 when it is read as an int32_t.
    const DWORD v = static_cast<DWORD>(value);
    stored = stored && RegSetValueExA(handle, name.c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS;
  }
  RegCloseKey(handle);
  return stored;
}

// Removes the named values and leaves the key itself in place. The single deletions are not
// checked, so a value that is already gone does no harm; the result only tells whether the key
// could be opened.
bool ForgetTuningValues(const char* key, const std::map<std::string, int32_t>& values) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS)
    return false;
  for (const auto& entry : values)
    RegDeleteValueA(handle, entry.first.c_str());
  RegCloseKey(handle);
  return true;
}

// Every row stored, some with values no encoder takes: the encode still succeeds.
TEST(CodecTuning, RegistryValuesNeverFailAnEncode) {
  // Has to be the key that ReadUserTuningValue looks in. The read-back after storing confirms it
  // before anything is encoded.
  const char* key = "Software\\Microsoft\\Vodaror\\WMVideo";
  const std::map<std::string, int32_t> stored = {{"Compression Optimization Type", 1},
                                                 {"DenoiseOption", 1},
                                                 {"Dquant Option", 2},
                                                 {"Dquant Strength", 3},
                                                 {"Force B Frame Delta QP", 4},
                                                 {"Force LoopFilter", 1},
                                                 {"Force Median", 1},
                                                 {"Force NoiseEdgeRemoval", 1},
                                                 {"Force NumThreads", 4},
                                                 {"Force Overlap", 1},
                                                 {"Force Video Scaling", 2},
                                                 {"Lookahead", 16},
                                                 {"Macroblock Mode Cost Method", 1},
                                                 {"Motion Match Method", -1},
                                                 {"Motion Search Level", -2},
                                                 {"Motion Search Range", 77},
                                                 {"Motion Vector Coding Method", 3},
                                                 {"NumBFrames", 7},
                                                 {"Perceptual Option", 1},
                                                 {"Video Type", 4}};
  ASSERT_TRUE(StoreTuningValues(key, stored));
  int32_t read = 0;
  // Checks a negative value on purpose, as it has to survive the trip through an unsigned registry
  // type. The name asked for afterwards is not among the stored rows, so it must be reported as
  // missing.
  ASSERT_TRUE(wmf::ReadUserTuningValue("Motion Match Method", &read));
  EXPECT_EQ(read, -1);
  EXPECT_FALSE(wmf::ReadUserTuningValue("Buffer Window Size", &read));

  // The same stored rows stay in force for every codec of the table, whether or not its encoder
  // has the tools they name.
  for (DWORD codec = 0; codec < AvailableVideoCodecs().size(); ++codec) {
    VideoSpec spec;
    spec.codecIndex = codec;
    ComPtr<IWMProfile> profile = EmptyProfile();
    ASSERT_EQ(AddVideoStream(profile.Get(), spec), S_OK);
    WriterSession session;
    // The index in the name gives each codec its own file, so a result cannot be read from the
    // previous codec's output.
    const std::string path = TempPath("tuned" + std::to_string(codec) + ".wmv");
    ASSERT_EQ(
        session.Setup(profile.Get(), {VideoInputType(WMMEDIASUBTYPE_I420, 12, 176, 144)}, path),
        S_OK);
    ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
    // Sample times are in units of 100 ns, so 400000 is 40 ms, or 25 frames per second. The suffix
    // makes the product 64 bits wide.
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(session.Write(0, i * 400000ull, VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, i)),
                S_OK);
    ASSERT_EQ(session.writer()->EndWriting(), S_OK);
    test_support::InspectedFile file = test_support::InspectAsf(path);
    ASSERT_NE(file.Video(), nullptr);
    // The clip is shorter than the stored lookahead of 16 and the 7 B frames. An encoder that
    // holds pictures back for them has to release all five when writing ends.
    EXPECT_EQ(file.Video()->decodedFrames, 5);
    EXPECT_EQ(file.Video()->decodeErrors, 0);
  }
  ASSERT_TRUE(ForgetTuningValues(key, stored));
}

// Interlaced coding asked for by the stored rows: a Windows Media Video 9 Advanced Profile
// file of interlaced frames, every frame decoded by FFmpeg without a complaint.
TEST(CodecTuning, InterlacedFramesFileDecodesWithoutComplaint) {
  // 20 frames of 40 ms last 0.8 s, well inside the key-frame distance of 4 s set below, so the
  // interval asks for no second key frame.
  constexpr int kFrames = 20;
  const char* key = "Software\\Microsoft\\Vodaror\\WMVideo";
  // Type 1 asks for interlaced frames without field pictures. The tuning falls back to progressive
  // without an error where interlacing is not possible, which is why the last check reads the
  // frame flags from the finished file.
  const std::map<std::string, int32_t> stored = {
      {"Video Type", 1}, {"Motion Vector Coding Method", 3}, {"Force LoopFilter", 1}};
  ASSERT_TRUE(StoreTuningValues(key, stored));
  VideoSpec spec;
  spec.codecIndex = 1;  // Windows Media Video 9 Advanced Profile
  spec.keyFrameSeconds = 4;
  ComPtr<IWMProfile> profile = EmptyProfile();
  ASSERT_EQ(AddVideoStream(profile.Get(), spec), S_OK);
  WriterSession session;
  const std::string path = TempPath("interlaced.wmv");
  ASSERT_EQ(session.Setup(profile.Get(), {VideoInputType(WMMEDIASUBTYPE_I420, 12, 176, 144)}, path),
            S_OK);
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(session.Write(0, i * 400000ull, VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, i)),
              S_OK);
  ASSERT_EQ(session.writer()->EndWriting(), S_OK);
  // The rows matter only while the encoder runs, so they are removed as soon as writing has ended
  // and before the checks on the file.
  ASSERT_TRUE(ForgetTuningValues(key, stored));
  test_support::InspectedFile file = test_support::InspectAsf(path);
  ASSERT_NE(file.Video(), nullptr);
  // FFmpeg uses this name for the Advanced profile; the Simple and Main profiles go by wmv3.
  EXPECT_EQ(file.Video()->codecName, "vc1");
  EXPECT_EQ(file.Video()->decodedFrames, kFrames);
  EXPECT_EQ(file.Video()->decodeErrors, 0);
  // Starts as a failure, so a status that was not filled in cannot count as success.
  int status = -1;
  // Decodes the whole file and discards the pictures. With only errors printed and the error
  // stream joined to the captured output, an empty text means that no frame drew a complaint;
  // -xerror also makes an error show in the exit status.
  const std::string complaints =
      CommandOutput("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(complaints, "");
  // The pictures are interlaced frames: FFmpeg flags them so.
  EXPECT_EQ(CommandOutput("ffprobe -v error -select_streams v -show_entries frame=interlaced_frame "
                          "-of csv=p=0 '" +
                          path + "' | sort -u"),
            "1");
}

}  // namespace
}  // namespace wmf_test
