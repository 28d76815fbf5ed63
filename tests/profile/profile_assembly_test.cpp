/*
 * Builds encoding profiles from sets of choices and reads the streams back to see which choice,
 * input file or registry value decided each property. The usual path is Choices for a complete
 * valid set, a change to a few fields, then Build, which calls BuildProfile and lists the stream
 * configurations. Messages to the user and error reports collect separately in messages_. Registry
 * values written by a test stay in force for its later builds, so the order of writes and builds
 * matters.
 */
#include "profile/ProfileAssembly.h"

#include <filesystem>

#include "avi_fixture_writer.h"
#include "profile/CodecCatalogue.h"
#include "profile_test_support.h"
#include "recording_messages.h"
#include "scoped_registry.h"
#include "tuning/CodecSettings.h"

using namespace avi_fixture;

namespace {

class ProfileAssemblyTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    Stream video = RgbVideo(32, 16, 24, 2);
    // The frame rectangle differs from the 32 by 16 bitmap and from the 352 by 288 in Choices, so
    // a result shows which of the three sizes was used.
    video.frame = RECT{0, 0, 720, 576};
    input_ = registry_.Folder() + "/in.avi";
    WriteAvi(input_, {video});
    // Hands out a raw reference that TearDown has to release.
    ASSERT_EQ(EnsureIWMCodecInfo3(&codecInfo_), S_OK);
    audioOnly_ = registry_.Folder() + "/audio.avi";
    WriteAvi(audioOnly_,
             {Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 8000, 1, 16, 800, 400)});
  }

  // A valid set with VBR off and the size taken from the input. The VBR numbers, width and height
  // are filled in all the same, so tests can show that they are ignored until switched on.
  EncodeChoices Choices() const {
    EncodeChoices c;
    c.inputPath = input_;
    c.outputPath = registry_.Folder() + "/out.wmv";
    c.bitrate = 600000;
    c.frameRate = 25;
    c.secondsPerKeyFrame = 5;
    c.quality = 100;
    c.vbrQuality = 60;
    c.maxBitrate = 800000;
    c.width = 352;
    c.height = 288;
    return c;
  }

  // Builds the profile; the streams it holds, in order.
  std::vector<ComPtr<IWMStreamConfig>> Build(const EncodeChoices& c, HRESULT expected = S_OK) {
    ComPtr<IWMProfile> profile;
    EXPECT_EQ(BuildProfile(c, codecInfo_, &messages_, profile.ReleaseAndGetAddressOf()), expected);
    std::vector<ComPtr<IWMStreamConfig>> streams;
    // A failed build and an empty profile both return an empty list; the check against `expected`
    // above tells them apart.
    if (!profile)
      return streams;
    DWORD count = 0;
    profile->GetStreamCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      // Declared inside the loop, so each stream gets a pointer of its own.
      ComPtr<IWMStreamConfig> config;
      profile->GetStream(i, config.ReleaseAndGetAddressOf());
      streams.push_back(config);
    }
    return streams;
  }

  WORD Number(const ComPtr<IWMStreamConfig>& config) {
    WORD n = 0;
    config->GetStreamNumber(&n);
    return n;
  }

  void TearDown() override {
    // Has to come before the base class uninitialises COM. The pointer is null if SetUp stopped
    // early.
    if (codecInfo_)
      codecInfo_->Release();
    ComTest::TearDown();
  }

  ScopedRegistry registry_;
  IWMCodecInfo3* codecInfo_ = nullptr;  // the main window's, held for its lifetime
  std::string input_;
  std::string audioOnly_;
  RecordingMessages messages_;
};

}  // namespace

// The number belongs to the kind of stream, not to its place: video built alone is the first
// stream but still has number 2.
TEST_F(ProfileAssemblyTest, StreamsHaveFixedNumbersAndNames) {
  EncodeChoices c = Choices();
  auto both = Build(c);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(Number(both[0]), 1);
  EXPECT_EQ(Name(both[0].Get(), false), u"Audio");
  EXPECT_EQ(Name(both[0].Get(), true), u"AudioConnect");
  EXPECT_EQ(Number(both[1]), 2);
  EXPECT_EQ(Name(both[1].Get(), false), u"Video");
  EXPECT_EQ(Name(both[1].Get(), true), u"VideoConnect");

  c.useAudio = FALSE;
  auto video = Build(c);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(Number(video[0]), 2);

  // Audio alone never opens the input.
  c.useAudio = TRUE;
  c.useVideo = FALSE;
  c.inputPath = registry_.Folder() + "/missing.avi";
  auto audio = Build(c);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(Number(audio[0]), 1);

  c.useAudio = FALSE;
  EXPECT_TRUE(Build(c).empty());  // an empty profile is still a profile
  EXPECT_TRUE(messages_.errors.empty() && messages_.shown.empty());
}

TEST_F(ProfileAssemblyTest, FrameSizeAndVbrChoices) {
  EncodeChoices c = Choices();
  c.useAudio = FALSE;
  {
    // The block is a copy, so it outlives the temporary list of streams that Build returns.
    const std::string block = MediaTypeBlock(Build(c)[0].Get());
    EXPECT_EQ(VideoInfoOf(block)->bmiHeader.biWidth, 720);  // the input's frame rectangle
    EXPECT_EQ(VideoInfoOf(block)->bmiHeader.biHeight, 576);
  }
  {
    // A stream header whose frame rectangle is empty: the bitmap's own size.
    Stream video = RgbVideo(32, 16, 24, 2);
    c.inputPath = registry_.Folder() + "/no-frame.avi";
    WriteAvi(c.inputPath, {video});
    const std::string block = MediaTypeBlock(Build(c)[0].Get());
    EXPECT_EQ(VideoInfoOf(block)->bmiHeader.biWidth, 32);
    EXPECT_EQ(VideoInfoOf(block)->bmiHeader.biHeight, 16);
    // Back to the input with the 720 by 576 frame, so the 352 below can only come from the
    // choices.
    c.inputPath = input_;
  }
  c.useInputSize = FALSE;
  {
    auto streams = Build(c);
    const std::string block = MediaTypeBlock(streams[0].Get());
    EXPECT_EQ(VideoInfoOf(block)->bmiHeader.biWidth, 352);
    // VBR off: mode 0 whatever the VBR boxes hold.
    EXPECT_EQ(Property(streams[0].Get(), g_wszVBREnabled), FALSE);
    // std::nullopt means that the property was never set, unlike g_wszVBREnabled, which is present
    // and FALSE.
    EXPECT_EQ(Property(streams[0].Get(), g_wszVBRQuality), std::nullopt);
    EXPECT_EQ(Property(streams[0].Get(), g_wszVBRBitrateMax), std::nullopt);
  }
  c.useVBR = TRUE;
  // The index counts only the VBR modes, so it is one less than the builders' mode: index 0 sets
  // the quality as mode 1 does, and index 1 the peak values as mode 2 does. The last index sets
  // neither.
  const struct {
    DWORD index;
    std::optional<DWORD> quality, rmax, bmax;
  } modes[] = {
      {0, 60u, std::nullopt, std::nullopt},
      {1, std::nullopt, 800000u, 10000u},
      {2, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& m : modes) {
    c.vbrModeIndex = m.index;
    auto streams = Build(c);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(Property(streams[0].Get(), g_wszVBREnabled), TRUE) << m.index;
    EXPECT_EQ(Property(streams[0].Get(), g_wszVBRQuality), m.quality) << m.index;
    EXPECT_EQ(Property(streams[0].Get(), g_wszVBRBitrateMax), m.rmax) << m.index;
    EXPECT_EQ(Property(streams[0].Get(), g_wszVBRBufferWindowMax), m.bmax) << m.index;
  }
}

TEST_F(ProfileAssemblyTest, RegistryGivesBufferWindowAndComplexity) {
  auto windowOf = [](const ComPtr<IWMStreamConfig>& config) {
    DWORD window = 0;
    config->GetBufferWindow(&window);
    return window;
  };
  // The same choices go into every build here, so a difference between results comes from the
  // registry or from the codec information passed in.
  const EncodeChoices c = Choices();
  auto streams = Build(c);
  EXPECT_EQ(windowOf(streams[0]), 3000u);
  EXPECT_EQ(windowOf(streams[1]), 3000u);
  EXPECT_EQ(Property(streams[1].Get(), g_wszComplexity), std::nullopt);

  // The settings are read on each build, so a value written now shows in the next one.
  WriteRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, "Buffer Window Size", 8000);
  streams = Build(c);
  EXPECT_EQ(windowOf(streams[0]), 3000u);  // the audio keeps its own
  EXPECT_EQ(windowOf(streams[1]), 8000u);

  // `size` goes in as the room in `maximum`, in bytes. Asking the codec for its limit keeps the
  // table below right whatever that limit is.
  DWORD maximum = 0, size = 4;
  WMT_ATTR_DATATYPE type;
  codecInfo_->GetCodecProp(WMMEDIATYPE_Video, 0, g_wszComplexityMax, &type,
                           reinterpret_cast<BYTE*>(&maximum), &size);
  // With a limit of 0 the row that expects 1 to be kept could not hold.
  ASSERT_GT(maximum, 0u);
  // SETTING_END leaves the property unset, while 0 is a real value and is written. A value above
  // the limit is cut to it: with a limit of 4, a stored 7 would give 4.
  const struct {
    DWORD stored;
    std::optional<DWORD> applied;
  } cases[] = {{SETTING_END, std::nullopt}, {1, 1u}, {maximum + 3, maximum}, {0, 0u}};
  for (const auto& k : cases) {
    WriteRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, "Minimum/Maximum Complexity",
                  static_cast<int>(k.stored));
    streams = Build(c);
    EXPECT_EQ(Property(streams[1].Get(), g_wszComplexity), k.applied) << k.stored;
  }
  // Without the main window's codec information the complexity is left alone.
  ComPtr<IWMProfile> profile;
  // The registry still holds 0 from the last row, which was applied when codec information was
  // given. A missing property here is therefore due to the null argument.
  ASSERT_EQ(BuildProfile(c, nullptr, &messages_, profile.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMStreamConfig> video;
  // Audio comes first in the profile, so index 1 is the video stream.
  profile->GetStream(1, video.ReleaseAndGetAddressOf());
  EXPECT_EQ(Property(video.Get(), g_wszComplexity), std::nullopt);
}

TEST_F(ProfileAssemblyTest, FailuresThatLeaveNoJobAreReported) {
  // Each row spoils one field of a valid set. `shown` is the expected first line for the user and
  // `error` the expected start of an error report; a null entry is not checked. 0x80070057 is
  // E_INVALIDARG.
  const struct {
    const char* name;
    std::function<void(EncodeChoices*)> change;
    const char* shown;
    const char* error;
  } cases[] = {
      {"missing input", [this](EncodeChoices* c) { c->inputPath = registry_.Folder() + "/x.avi"; },
       "Could not open input file!", nullptr},
      {"no video stream", [this](EncodeChoices* c) { c->inputPath = audioOnly_; },
       "Could not open input stream!", nullptr},
      {"no audio format", [](EncodeChoices* c) { c->audioFormat = kNoAudioFormat; },
       "No audio format selected!", nullptr},
      {"long path", [](EncodeChoices* c) { c->outputPath = std::string(300, 'a'); },
       "The output path is too long (at most 259 characters)!", nullptr},
      {"zero frame rate", [](EncodeChoices* c) { c->frameRate = 0; }, nullptr,
       "FAILED(hr=0x80070057) in CreateVideoStream( "},
      {"no such audio format", [](EncodeChoices* c) { c->audioFormat = 4999; }, nullptr,
       "FAILED(hr=0x"},
      {"no such video codec", [](EncodeChoices* c) { c->videoCodec = 99; }, nullptr,
       "FAILED(hr=0x"},
  };
  for (const auto& k : cases) {
    EncodeChoices c = Choices();
    k.change(&c);
    // Clears the messages of the previous row, so the counts below belong to this row alone.
    messages_ = RecordingMessages();
    ComPtr<IWMProfile> profile;
    EXPECT_LT(BuildProfile(c, nullptr, &messages_, profile.ReleaseAndGetAddressOf()), 0) << k.name;
    EXPECT_FALSE(profile) << k.name;
    if (k.shown) {
      // The message as it stands, and why on the next line when the reason is known.
      ASSERT_EQ(messages_.shown.size(), 1u) << k.name;
      const std::string& shown = messages_.shown[0];
      // Without a line break find gives npos, and substr then returns the whole message, so
      // messages with and without a reason both work.
      EXPECT_EQ(shown.substr(0, shown.find('\n')), k.shown) << k.name;
    }
    if (k.error) {
      ASSERT_EQ(messages_.errors.size(), 1u) << k.name;
      // rfind with position 0 can match only at the very start, which makes this a prefix test.
      EXPECT_EQ(messages_.errors[0].rfind(k.error, 0), 0u) << messages_.errors[0];
    }
  }
  // A missing input says why.
  {
    EncodeChoices missing = Choices();
    missing.inputPath = registry_.Folder() + "/x.avi";
    messages_ = RecordingMessages();
    ComPtr<IWMProfile> profile;
    BuildProfile(missing, nullptr, &messages_, profile.ReleaseAndGetAddressOf());
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0], "Could not open input file!\nCannot open \"" + missing.inputPath +
                                      "\": No such file or directory.");
  }
  // The audio stream's message names the call as written, percent sign included.
  EncodeChoices c = Choices();
  // The same bad format as in the table, now with codec information. Only the end of the report is
  // compared, because the error code at its start is not fixed here.
  c.audioFormat = 4999;
  messages_ = RecordingMessages();
  ComPtr<IWMProfile> profile;
  BuildProfile(c, codecInfo_, &messages_, profile.ReleaseAndGetAddressOf());
  ASSERT_EQ(messages_.errors.size(), 1u);
  const std::string& text = messages_.errors[0];
  const std::string tail =
      " in CreateAudioStream( &pNewStreamConfig, m_pCodecInfo, pProfile, 3000, "
      "m_AudioCodec.GetCurSel(), dwAudioIndex % VBR_OFFSET, dwAudioIndex / VBR_OFFSET > 0, "
      "dwAudioIndex / VBR_OFFSET, GetSystemDefaultLCID())\n";
  // Keeps the unsigned subtraction in the next line from wrapping round, which would make substr
  // throw.
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}
