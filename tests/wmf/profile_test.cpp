// Profiles and stream configurations: copies, numbers, names, media type blocks, properties.
#include <gtest/gtest.h>

#include "tests/wmf/wmf_fixture.h"

namespace wmf_test {
namespace {

// The name is read in two calls: the first, with a null buffer, reports the length, and the second
// fills a buffer of that size. The length counts the terminating zero, so "Video" reports 6, and
// the final resize drops that zero to let the result compare equal to a plain literal. A length
// below 1 would break that subtraction.
std::u16string StreamName(IWMStreamConfig* config) {
  WORD length = 0;
  EXPECT_EQ(config->GetStreamName(nullptr, &length), S_OK);
  std::u16string name(length, u'\0');
  EXPECT_EQ(config->GetStreamName(name.data(), &length), S_OK);
  name.resize(length - 1);
  return name;
}

// Version 8 is refused and version 9 accepted. The profile that comes back must also answer for
// IWMProfile3 and start without streams.
TEST(Profile, OnlyVersionNineProfilesAreMade) {
  ComPtr<IWMProfileManager> manager;
  ASSERT_EQ(WMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMProfile> profile;
  EXPECT_EQ(manager->CreateEmptyProfile(WMT_VER_8_0, profile.ReleaseAndGetAddressOf()),
            E_INVALIDARG);
  ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMProfile3> profile3;
  EXPECT_EQ(profile.As(&profile3), S_OK);
  ASSERT_EQ(profile->SetName(u"Profile"), S_OK);
  DWORD length = 0;
  ASSERT_EQ(profile->GetName(nullptr, &length), S_OK);
  // "Profile" has 7 characters, and the reported length adds the terminating zero.
  EXPECT_EQ(length, 8u);
  // Starting from 9 makes the later 0 proof that the call wrote the count.
  DWORD count = 9;
  ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(WMCreateProfileManager(nullptr), E_POINTER);
}

// A stream goes through its whole life here: refused while incomplete, added, read back, renamed
// outside the profile, and removed.
TEST(Profile, AddStreamTakesACopyAndRefusesBadStreams) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  ComPtr<IWMStreamConfig> config;
  ASSERT_EQ(profile->CreateNewStream(WMMEDIATYPE_Video, config.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(config->SetStreamNumber(2), S_OK);
  // No media type yet.
  EXPECT_EQ(profile->AddStream(config.Get()), NS_E_INVALID_STREAM);

  // The configuration above was never added, so number 2 is still free. AddVideoStream uses 2 each
  // time, which is why the repeated call below clashes, while AddAudioStream uses 1.
  ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
  EXPECT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), NS_E_INVALID_STREAM);  // number 2 taken
  ASSERT_EQ(AddAudioStream(profile.Get(), AudioSpec{}), S_OK);
  DWORD count = 0;
  ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
  ASSERT_EQ(count, 2u);

  // Index 0 is the video stream because it was added first. Renaming the returned configuration
  // must not reach the profile, so a second GetStream still reports "Video".
  ComPtr<IWMStreamConfig> stored;
  ASSERT_EQ(profile->GetStream(0, stored.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(StreamName(stored.Get()), u"Video");
  ASSERT_EQ(stored->SetStreamName(u"Changed"), S_OK);
  ComPtr<IWMStreamConfig> again;
  ASSERT_EQ(profile->GetStream(0, again.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(StreamName(again.Get()), u"Video");

  // Removal goes by stream number, not by index. No stream has number 7, so the call fails and
  // both streams stay.
  EXPECT_EQ(profile->RemoveStreamByNumber(7), NS_E_INVALID_STREAM);
  ASSERT_EQ(profile->RemoveStreamByNumber(2), S_OK);
  ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // With number 2 gone, the audio stream moves from index 1 to index 0. Index 1 is then past the
  // end and is refused.
  WORD number = 0;
  ASSERT_EQ(profile->GetStream(0, again.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(again->GetStreamNumber(&number), S_OK);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(profile->GetStream(1, again.ReleaseAndGetAddressOf()), E_INVALIDARG);
  // WMFORMAT_VideoInfo names a format block, not a major type, so no stream can be created from
  // it.
  EXPECT_EQ(profile->CreateNewStream(WMFORMAT_VideoInfo, config.ReleaseAndGetAddressOf()),
            E_INVALIDARG);
}

// The same stream object is asked for several interfaces. IWMVideoMediaProps depends on the major
// type, so audio refuses it, while the three queried below it are granted to audio.
TEST(Profile, StreamConfigurationsAnswerForTheirInterfaces) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  ComPtr<IWMStreamConfig> audio, video;
  ASSERT_EQ(profile->CreateNewStream(WMMEDIATYPE_Audio, audio.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(profile->CreateNewStream(WMMEDIATYPE_Video, video.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMVideoMediaProps> videoProps;
  EXPECT_EQ(audio.As(&videoProps), E_NOINTERFACE);
  EXPECT_EQ(video.As(&videoProps), S_OK);
  ComPtr<IWMMediaProps> mediaProps;
  ComPtr<IWMStreamConfig3> config3;
  ComPtr<IWMPropertyVault> vault;
  EXPECT_EQ(audio.As(&mediaProps), S_OK);
  EXPECT_EQ(audio.As(&config3), S_OK);
  EXPECT_EQ(audio.As(&vault), S_OK);
  // Stream numbers run from 1 to 63, so 0 and 64 are the nearest values outside the range at
  // either end.
  EXPECT_EQ(audio->SetStreamNumber(0), E_INVALIDARG);
  EXPECT_EQ(audio->SetStreamNumber(64), E_INVALIDARG);
  // Quality ends at 100, and 101 is the first value refused.
  EXPECT_EQ(videoProps->SetQuality(101), E_INVALIDARG);
  // The spacing is in units of 100 nanoseconds, so 50000000 is five seconds.
  ASSERT_EQ(videoProps->SetMaxKeyFrameSpacing(50000000), S_OK);
  LONGLONG spacing = 0;
  ASSERT_EQ(videoProps->GetMaxKeyFrameSpacing(&spacing), S_OK);
  EXPECT_EQ(spacing, 50000000);
  ASSERT_EQ(config3->SetLanguage(u"en-us"), S_OK);
  WORD length = 0;
  ASSERT_EQ(config3->GetLanguage(nullptr, &length), S_OK);
  // Five characters of "en-us" plus the terminating zero.
  EXPECT_EQ(length, 6u);
}

// A media type is passed as a WM_MEDIA_TYPE followed directly by its format bytes, with pbFormat
// pointing at them. The test checks that the configuration copies such a block on the way in and
// rebuilds the pointer for the caller's buffer on the way out.
TEST(Profile, MediaTypesAreOneBlock) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  ComPtr<IWMStreamConfig> config;
  ASSERT_EQ(profile->CreateNewStream(WMMEDIATYPE_Audio, config.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMMediaProps> props;
  ASSERT_EQ(config.As(&props), S_OK);
  DWORD size = 0;
  EXPECT_EQ(props->GetMediaType(nullptr, &size), NS_E_INVALID_REQUEST);  // none set yet
  std::vector<BYTE> type = AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2);
  auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(type.data());
  // pbFormat is an absolute address, so it has to point into the vector that is handed over.
  mt->pbFormat = type.data() + sizeof(WM_MEDIA_TYPE);
  ASSERT_EQ(props->SetMediaType(mt), S_OK);
  type.assign(type.size(), 0);  // the configuration kept its own copy
  ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
  // Plain PCM carries no extra bytes after the WAVEFORMATEX, so the two structures make up the
  // whole size.
  EXPECT_EQ(size, sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX));
  std::vector<BYTE> out(size);
  auto* got = reinterpret_cast<WM_MEDIA_TYPE*>(out.data());
  // One byte too few must be refused. The short length sits in its own variable so that size still
  // holds the full value for the call that succeeds.
  DWORD small = size - 1;
  EXPECT_EQ(props->GetMediaType(got, &small), E_INVALIDARG);
  ASSERT_EQ(props->GetMediaType(got, &size), S_OK);
  EXPECT_TRUE(got->majortype == WMMEDIATYPE_Audio);
  // The pointer must lead into this buffer, not into the zeroed input or the configuration's own
  // storage.
  EXPECT_EQ(got->pbFormat, out.data() + sizeof(WM_MEDIA_TYPE));
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(got->pbFormat)->nSamplesPerSec, 44100u);
  // A video type on an audio stream is refused.
  std::vector<BYTE> video = VideoInputType(WMMEDIASUBTYPE_RGB24, 24, 8, 8);
  auto* vt = reinterpret_cast<WM_MEDIA_TYPE*>(video.data());
  vt->pbFormat = video.data() + sizeof(WM_MEDIA_TYPE);
  EXPECT_EQ(props->SetMediaType(vt), E_INVALIDARG);
}

// Values are stored with a type and a byte count that must agree, and are read back by name.
TEST(Profile, PropertyVaultKeepsTypedValues) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  ComPtr<IWMStreamConfig> config;
  ASSERT_EQ(profile->CreateNewStream(WMMEDIATYPE_Video, config.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMPropertyVault> vault;
  ASSERT_EQ(config.As(&vault), S_OK);
  const DWORD quality = 75;
  const WORD level = 3;
  ASSERT_EQ(vault->SetProperty(g_wszVBRQuality, WMT_TYPE_DWORD,
                               reinterpret_cast<const BYTE*>(&quality), 4),
            S_OK);
  ASSERT_EQ(
      vault->SetProperty(g_wszComplexity, WMT_TYPE_WORD, reinterpret_cast<const BYTE*>(&level), 2),
      S_OK);
  // A WORD takes 2 bytes, so 4 bytes are refused. The count of 2 below shows that the refused call
  // added no entry.
  EXPECT_EQ(vault->SetProperty(g_wszComplexity, WMT_TYPE_WORD,
                               reinterpret_cast<const BYTE*>(&quality), 4),
            E_INVALIDARG);
  DWORD count = 0;
  ASSERT_EQ(vault->GetPropertyCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  DWORD value = 0;
  DWORD size = 0;
  WMT_ATTR_DATATYPE type{};
  // A null buffer asks for the size only, and the second call passes that size back with room for
  // the value.
  ASSERT_EQ(vault->GetPropertyByName(g_wszVBRQuality, &type, nullptr, &size), S_OK);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(
      vault->GetPropertyByName(g_wszVBRQuality, &type, reinterpret_cast<BYTE*>(&value), &size),
      S_OK);
  EXPECT_EQ(value, 75u);
  // This property was never set on the configuration, so asking for it by name fails.
  EXPECT_EQ(vault->GetPropertyByName(g_wszVBRBitrateMax, &type, nullptr, &size),
            NS_E_UNSUPPORTED_PROPERTY);
  // Properties travel with the stream into the profile and back.
  ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
  // The stored stream was built by AddVideoStream, not from the configuration above, so it carries
  // the g_wszVBREnabled value written there.
  ComPtr<IWMStreamConfig> stored;
  ASSERT_EQ(profile->GetStream(0, stored.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMPropertyVault> storedVault;
  ASSERT_EQ(stored.As(&storedVault), S_OK);
  // Starting from TRUE means a FALSE can only have come from the vault.
  BOOL vbr = TRUE;
  size = 4;
  ASSERT_EQ(
      storedVault->GetPropertyByName(g_wszVBREnabled, &type, reinterpret_cast<BYTE*>(&vbr), &size),
      S_OK);
  EXPECT_EQ(vbr, FALSE);
}

}  // namespace
}  // namespace wmf_test
