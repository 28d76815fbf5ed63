/*
 * Calls the stream and media type builders directly and compares the numbers, properties and error
 * codes they give back. The fixture supplies an empty profile as the source of new stream
 * configurations, and its Video helper fixes all arguments except those a test varies. Results are
 * read through the vault and media type helpers shared with the profile tests. The builders only
 * return a configuration; adding it to the profile is left to their caller.
 */
#include "profile/StreamBuilders.h"

#include <cmath>
#include <limits>

#include "profile/CodecCatalogue.h"
#include "profile_test_support.h"

namespace {

class StreamBuildersTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile_.ReleaseAndGetAddressOf()), S_OK);
  }
  void TearDown() override {
    // The profile is released while COM is still initialised; as a member it would otherwise live
    // past CoUninitialize.
    profile_.Reset();
    ComTest::TearDown();
  }

  HRESULT Video(ComPtr<IWMStreamConfig>* config, DWORD mode, DWORD peakBuffer = 10000,
                double fps = 25, DWORD secondsPerKeyFrame = 5) {
    // Mode 0 also passes FALSE for the VBR flag. The VBR quality 80 and peak rate 900000 go in
    // whatever the mode, so a test can see which of them the mode really uses.
    return CreateVideoStream(config->ReleaseAndGetAddressOf(), nullptr, profile_.Get(), 0, 500000,
                             3000, 640, 480, fps, 70, secondsPerKeyFrame, mode != 0, mode, 80,
                             900000, peakBuffer, 0x0409);
  }

  ComPtr<IWMProfile> profile_;
};

}  // namespace

TEST_F(StreamBuildersTest, FrameDurationsRoundToTheNearestHundredNanoseconds) {
  // The duration is 10,000,000 divided by the frame rate. At 23.976 that is 417083.75, which
  // rounds to 417084, where cutting off the fraction would give 417083.
  const struct {
    double fps;
    LONGLONG expected;
  } cases[] = {{25, 400000}, {29.97, 333667}, {23.976, 417084}, {15, 666667}};
  for (const auto& c : cases) {
    WM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(CreateVideoMediaType(&type, nullptr, 0, c.fps, 640, 480, 500000, FALSE, 0), S_OK);
    const auto* info = reinterpret_cast<const WMVIDEOINFOHEADER*>(type->pbFormat);
    EXPECT_EQ(info->AvgTimePerFrame, c.expected) << c.fps;
    // The format data follows the structure in the same allocation, so one call frees both.
    EXPECT_EQ(type->pbFormat, reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE));
    FreeMediaTypeBlock(type);
  }
  // 1e-13 is positive, but its duration of 1e20 does not fit a LONGLONG. NaN fails every ordered
  // comparison, so a plain test for fps <= 0 would let it through, and infinity would give a
  // duration of 0.
  for (double bad : {0.0, -25.0, 1e-13, std::nan(""), std::numeric_limits<double>::infinity()}) {
    WM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(CreateVideoMediaType(&type, nullptr, 0, bad, 640, 480, 500000, FALSE, 0),
              E_INVALIDARG)
        << bad;
    EXPECT_EQ(type, nullptr);
  }
}

TEST_F(StreamBuildersTest, VideoStreamCarriesTheNumbersAndTheModeProperties) {
  ComPtr<IWMStreamConfig> config;
  ASSERT_EQ(Video(&config, 2), S_OK);
  const std::string block = MediaTypeBlock(config.Get());
  const WMVIDEOINFOHEADER* info = VideoInfoOf(block);
  EXPECT_EQ(info->rcSource.right, 640);
  EXPECT_EQ(info->rcTarget.right, 640);
  EXPECT_EQ(info->rcSource.bottom, 480);
  EXPECT_EQ(info->rcTarget.bottom, 480);
  EXPECT_EQ(info->rcSource.left, 0);
  EXPECT_EQ(info->bmiHeader.biWidth, 640);
  EXPECT_EQ(info->bmiHeader.biHeight, 480);
  EXPECT_EQ(info->dwBitRate, 500000u);

  ComPtr<IWMVideoMediaProps> props;
  ASSERT_EQ(config.As(&props), S_OK);
  LONGLONG spacing = 0;
  DWORD quality = 0;
  props->GetMaxKeyFrameSpacing(&spacing);
  props->GetQuality(&quality);
  // Five seconds per key frame in units of 100 nanoseconds: 5 * 10,000,000.
  EXPECT_EQ(spacing, 50000000);
  EXPECT_EQ(quality, 70u);
  DWORD bitrate = 0, window = 0;
  config->GetBitrate(&bitrate);
  config->GetBufferWindow(&window);
  EXPECT_EQ(bitrate, 500000u);
  EXPECT_EQ(window, 3000u);

  EXPECT_EQ(Property(config.Get(), g_wszVBREnabled), TRUE);
  EXPECT_EQ(Property(config.Get(), g_wszVBRBitrateMax), 900000u);
  EXPECT_EQ(Property(config.Get(), g_wszVBRBufferWindowMax), 10000u);
  // The helper did pass a quality of 80, but mode 2 has no use for it.
  EXPECT_EQ(Property(config.Get(), g_wszVBRQuality), std::nullopt);

  ComPtr<IWMStreamConfig3> config3;
  ASSERT_EQ(config.As(&config3), S_OK);
  WCHAR language[16] = {};
  // In, the room in characters including the terminator; the tag comes from locale 0x0409.
  WORD length = 16;
  ASSERT_EQ(config3->GetLanguage(language, &length), S_OK);
  EXPECT_EQ(std::u16string(language), u"en-us");
}

TEST_F(StreamBuildersTest, EachVbrModeSetsItsOwnProperties) {
  // In the mode 2 row a peak buffer of 0 means that the property is left out, while the 10000 in
  // the test before was written. Mode 0 still stores the VBR flag, as FALSE.
  const struct {
    DWORD mode;
    DWORD peakBuffer;
    std::optional<DWORD> vbr, quality, rmax, bmax;
  } cases[] = {
      {0, 10000, FALSE, std::nullopt, std::nullopt, std::nullopt},
      {1, 10000, TRUE, 80u, std::nullopt, std::nullopt},
      {2, 0, TRUE, std::nullopt, 900000u, std::nullopt},
      {3, 10000, TRUE, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ComPtr<IWMStreamConfig> config;
    ASSERT_EQ(Video(&config, c.mode, c.peakBuffer), S_OK) << c.mode;
    EXPECT_EQ(Property(config.Get(), g_wszVBREnabled), c.vbr) << c.mode;
    EXPECT_EQ(Property(config.Get(), g_wszVBRQuality), c.quality) << c.mode;
    EXPECT_EQ(Property(config.Get(), g_wszVBRBitrateMax), c.rmax) << c.mode;
    EXPECT_EQ(Property(config.Get(), g_wszVBRBufferWindowMax), c.bmax) << c.mode;
  }
  ComPtr<IWMStreamConfig> untouched;
  // Mode 4 is one past the last known mode; the call fails and leaves no configuration behind.
  EXPECT_EQ(Video(&untouched, 4), E_FAIL);
  EXPECT_FALSE(untouched);
  // Starts at 1, so the 0 below must have been written by the call.
  DWORD count = 1;
  profile_->GetStreamCount(&count);
  EXPECT_EQ(count, 0u);  // the builders never add to the profile
}

TEST_F(StreamBuildersTest, AudioStreamTakesTheFormatsBitRate) {
  ComPtr<IWMStreamConfig> config;
  ASSERT_EQ(CreateAudioStream(config.ReleaseAndGetAddressOf(), nullptr, profile_.Get(), 3000, 0, 9,
                              FALSE, 0, 0x0407),
            S_OK);
  DWORD bitrate = 0, window = 0;
  config->GetBitrate(&bitrate);
  config->GetBufferWindow(&window);
  // The tolerance allows for a format whose exact rate is not the round 128000.
  EXPECT_NEAR(bitrate, 128000u, 1000u);  // format 9: 128 kbps, 44 kHz, stereo
  EXPECT_EQ(window, 3000u);
  // Kept in a variable because `type` and its format data point into it.
  const std::string block = MediaTypeBlock(config.Get());
  const auto* type = reinterpret_cast<const WM_MEDIA_TYPE*>(block.data());
  EXPECT_EQ(type->majortype, WMMEDIATYPE_Audio);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nSamplesPerSec, 44100u);
  EXPECT_EQ(Property(config.Get(), g_wszVBREnabled), FALSE);
}

TEST_F(StreamBuildersTest, ArgumentChecks) {
  IWMStreamConfig* config = nullptr;
  // A missing out address gives E_POINTER, a missing profile E_INVALIDARG.
  EXPECT_EQ(CreateAudioStream(nullptr, nullptr, profile_.Get(), 3000, 0, 0, FALSE, 0, 0x409),
            E_POINTER);
  EXPECT_EQ(CreateAudioStream(&config, nullptr, nullptr, 3000, 0, 0, FALSE, 0, 0x409),
            E_INVALIDARG);
  EXPECT_EQ(CreateVideoStream(nullptr, nullptr, profile_.Get(), 0, 1, 1, 2, 2, 25, 1, 1, FALSE, 0,
                              0, 0, 0, 0x409),
            E_POINTER);
  EXPECT_EQ(config, nullptr);
  WM_MEDIA_TYPE* copy = nullptr;
  EXPECT_EQ(CopyMediaType(nullptr, nullptr), E_POINTER);
  // With a valid out address a null source is refused with a different code, E_NOTIMPL.
  EXPECT_EQ(CopyMediaType(&copy, nullptr), E_NOTIMPL);
  EXPECT_EQ(GetFormatMediaType(nullptr, nullptr, nullptr, WMMEDIATYPE_Audio, 0, 0, FALSE, 0),
            E_INVALIDARG);
  // A format that does not exist gives a failure and no block.
  WM_MEDIA_TYPE* type = reinterpret_cast<WM_MEDIA_TYPE*>(1);
  // `type` begins as a non-null junk value, so the null found afterwards was written by the
  // failing call.
  EXPECT_LT(GetFormatMediaType(&type, nullptr, nullptr, WMMEDIATYPE_Audio, 0, 100000, FALSE, 0), 0);
  EXPECT_EQ(type, nullptr);

  EXPECT_EQ(EnsureIWMCodecInfo3(nullptr), E_POINTER);
  EXPECT_EQ(ApplyVbrEnumeration(nullptr, WMMEDIATYPE_Audio, 0, FALSE, 0), E_INVALIDARG);
  IWMCodecInfo3* info = nullptr;
  // A null pointer is filled with a new reference.
  ASSERT_EQ(EnsureIWMCodecInfo3(&info), S_OK);
  IWMCodecInfo3* same = info;
  // A pointer that is already set keeps its object and gains a reference, which is why two
  // releases follow.
  ASSERT_EQ(EnsureIWMCodecInfo3(&same), S_OK);  // one more reference to the same object
  EXPECT_EQ(same, info);
  same->Release();
  info->Release();
}
