// The codec information: lists, counts, descriptions, enumeration settings, codec properties.
#include <gtest/gtest.h>

#include <string>

#include "tests/wmf/wmf_fixture.h"

namespace wmf_test {
namespace {

// Asks twice: the call without a buffer reports the length, the second call fills a buffer of that
// length. A failed size query gives an empty string, so a test can probe an index past the end by
// comparing with u"". A failure of the second call is recorded but does not stop the test.
std::u16string CodecName(IWMCodecInfo3* info, const GUID& type, DWORD index) {
  DWORD length = 0;
  if (FAILED(info->GetCodecName(type, index, nullptr, &length)))
    return {};
  std::u16string name(length, u'\0');
  EXPECT_EQ(info->GetCodecName(type, index, name.data(), &length), S_OK);
  // The reported length counts the terminator, which has to go or the comparison with a literal
  // would fail on the extra character. This relies on a successful call reporting at least 1.
  name.resize(length - 1);
  return name;
}

// Works in the same two steps as CodecName. The null before the text pointer declines the format
// object, as only the text is wanted. The text belongs to the enumeration as `info` currently has
// it, so a SetVbr call on the same object changes which format an index names.
std::u16string FormatDesc(IWMCodecInfo3* info, const GUID& type, DWORD codec, DWORD format) {
  DWORD length = 0;
  if (FAILED(info->GetCodecFormatDesc(type, codec, format, nullptr, nullptr, &length)))
    return {};
  std::u16string desc(length, u'\0');
  EXPECT_EQ(info->GetCodecFormatDesc(type, codec, format, nullptr, desc.data(), &length), S_OK);
  desc.resize(length - 1);
  return desc;
}

// Hands back the result unjudged, because some callers expect a refusal. The size of 4 matches
// BOOL, which is a 32-bit integer on Windows, not a one-byte bool.
HRESULT SetVbr(IWMCodecInfo3* info, const GUID& type, DWORD codec, BOOL vbr) {
  return info->SetCodecEnumerationSetting(type, codec, g_wszVBREnabled, WMT_TYPE_BOOL,
                                          reinterpret_cast<const BYTE*>(&vbr), 4);
}

HRESULT SetPasses(IWMCodecInfo3* info, const GUID& type, DWORD codec, DWORD passes) {
  return info->SetCodecEnumerationSetting(type, codec, g_wszNumPasses, WMT_TYPE_DWORD,
                                          reinterpret_cast<const BYTE*>(&passes), 4);
}

// The enumeration of one codec, as the audio format list walks it.
struct CodecCase {
  bool video;
  // Counted within the media type, so 0 stands both for the first video codec and for the first
  // audio codec.
  DWORD index;
  const char16_t* name;
  // Formats counted after VBR was set to FALSE. Where the codec refuses that setting, this is the
  // count of its untouched enumeration.
  DWORD cbrFormats;
  HRESULT vbrOff;   // setting "_VBRENABLED" to FALSE
  HRESULT vbrOn;    // to TRUE
  HRESULT onePass;  // "_PASSESUSED" 1 with VBR on
  HRESULT twoPass;  // 2
  // Formats counted with VBR on and one pass. A codec that refuses both settings must keep its
  // cbrFormats here, as the two rows with 28 and 28 do.
  DWORD vbrFormats;
  DWORD subtypeCode;  // FOURCC or format tag of the format's subtype
};

// The rows follow the enumeration order, so a codec added or moved shifts the indices here, the
// counts 6 and 3 in the next test, and the bare audio indices 0 and 2 used further down. MP3 is
// the one row whose list changes with VBR, from 20 formats to 7, and it takes one pass but not
// two.
const CodecCase kCodecs[] = {
    {true, 0, u"Windows Media Video 9", 1, S_OK, S_OK, S_OK, S_OK, 1,
     MakeFourCC('W', 'M', 'V', '3')},
    {true, 1, u"Windows Media Video 9 Advanced Profile", 1, S_OK, S_OK, S_OK, S_OK, 1,
     MakeFourCC('W', 'V', 'C', '1')},
    {true, 2, u"Windows Media Video 8", 1, S_OK, S_OK, S_OK, S_OK, 1,
     MakeFourCC('W', 'M', 'V', '2')},
    {true, 3, u"Windows Media Video 7", 1, S_OK, S_OK, S_OK, S_OK, 1,
     MakeFourCC('W', 'M', 'V', '1')},
    {true, 4, u"Microsoft MPEG-4 Video v3", 1, S_OK, S_OK, S_OK, S_OK, 1,
     MakeFourCC('M', 'P', '4', '3')},
    {true, 5, u"Microsoft MPEG-4 Video v2", 1, S_OK, S_OK, S_OK, S_OK, 1,
     MakeFourCC('M', 'P', '4', '2')},
    {false, 0, u"Windows Media Audio V2", 28, NS_E_UNSUPPORTED_PROPERTY, NS_E_UNSUPPORTED_PROPERTY,
     NS_E_UNSUPPORTED_PROPERTY, NS_E_UNSUPPORTED_PROPERTY, 28, 0x0161},
    {false, 1, u"Windows Media Audio V1", 28, NS_E_UNSUPPORTED_PROPERTY, NS_E_UNSUPPORTED_PROPERTY,
     NS_E_UNSUPPORTED_PROPERTY, NS_E_UNSUPPORTED_PROPERTY, 28, 0x0160},
    {false, 2, u"MPEG Layer-3 (LAME)", 20, S_OK, S_OK, S_OK, NS_E_INVALID_NUM_PASSES, 7, 0x0055},
};

TEST(CodecInfo, ListsTheCodecsOfThisBuild) {
  ComPtr<IWMCodecInfo3> info = CodecInfo();
  DWORD video = 0, audio = 0;
  ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Video, &video), S_OK);
  ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &audio), S_OK);
  EXPECT_EQ(video, 6u);
  EXPECT_EQ(audio, 3u);
  DWORD count = 0;
  // This GUID names a format block, not a major media type, so it is an invalid argument and not a
  // type with zero codecs.
  EXPECT_EQ(info->GetCodecInfoCount(WMFORMAT_VideoInfo, &count), E_INVALIDARG);
  // With six video codecs the last index is 5, so 6 is the first one past the end.
  EXPECT_EQ(CodecName(info.Get(), WMMEDIATYPE_Video, 6), u"");
}

TEST(CodecInfo, EachCodecEnumeratesAsTheCatalogueExpects) {
  for (const CodecCase& c : kCodecs) {
    // A fresh object for each codec keeps the settings made for one row from reaching the next.
    ComPtr<IWMCodecInfo3> info = CodecInfo();
    const GUID& type = c.video ? WMMEDIATYPE_Video : WMMEDIATYPE_Audio;
    // Narrows the name character by character, which is enough because the names in the table are
    // plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    EXPECT_EQ(CodecName(info.Get(), type, c.index), c.name);
    EXPECT_EQ(SetVbr(info.Get(), type, c.index, FALSE), c.vbrOff);
    DWORD count = 0;
    ASSERT_EQ(info->GetCodecFormatCount(type, c.index, &count), S_OK);
    EXPECT_EQ(count, c.cbrFormats);
    EXPECT_EQ(SetVbr(info.Get(), type, c.index, TRUE), c.vbrOn);
    EXPECT_EQ(SetPasses(info.Get(), type, c.index, 1), c.onePass);
    // This count is also the first index past the end for the last check of the loop, so it has to
    // be taken after VBR and the pass count are set.
    ASSERT_EQ(info->GetCodecFormatCount(type, c.index, &count), S_OK);
    EXPECT_EQ(count, c.vbrFormats);
    EXPECT_EQ(SetPasses(info.Get(), type, c.index, 2), c.twoPass);
    // Three passes are refused for every row, but for different reasons: a codec with the VBR
    // setting knows the property and rejects the number, while the WMA rows do not know the
    // property at all.
    EXPECT_EQ(SetPasses(info.Get(), type, c.index, 3),
              c.vbrOn == S_OK ? NS_E_INVALID_NUM_PASSES : NS_E_UNSUPPORTED_PROPERTY);

    ComPtr<IWMStreamConfig> format;
    ASSERT_EQ(info->GetCodecFormat(type, c.index, 0, format.ReleaseAndGetAddressOf()), S_OK);
    GUID streamType{};
    ASSERT_EQ(format->GetStreamType(&streamType), S_OK);
    EXPECT_TRUE(streamType == type);
    ComPtr<IWMMediaProps> props;
    ASSERT_EQ(format.As(&props), S_OK);
    DWORD size = 0;
    // The media type has a variable size, since the format block follows the structure. The first
    // call only reports the total, and the second fills a block of that size.
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    std::vector<BYTE> block(size);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    ASSERT_EQ(props->GetMediaType(mt, &size), S_OK);
    EXPECT_EQ(mt->subtype.Data1, c.subtypeCode);
    // The format pointer must lead into the caller's own block, directly behind the structure.
    // Nothing needs a separate release, but `mt` and its format are valid only while `block`
    // lives.
    EXPECT_EQ(mt->pbFormat, block.data() + sizeof(WM_MEDIA_TYPE));
    if (c.video) {
      // Fatal on purpose: the next check reads the bytes as a WMVIDEOINFOHEADER, which a shorter
      // block could not hold.
      ASSERT_EQ(mt->cbFormat, sizeof(WMVIDEOINFOHEADER));
      EXPECT_EQ(reinterpret_cast<WMVIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biCompression,
                c.subtypeCode);
    } else {
      EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat)->wFormatTag, c.subtypeCode);
    }
    ComPtr<IWMStreamConfig> beyond;
    EXPECT_EQ(info->GetCodecFormat(type, c.index, count, beyond.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
  }
}

TEST(CodecInfo, AudioFormatsAreDescribedAsUsersReadThem) {
  ComPtr<IWMCodecInfo3> info = CodecInfo();
  const int wma = FindAudioFormat(0, false, 0, 44100, 2, 64000);
  // A negative result means no such format. It must stop the test here, as it would turn into a
  // huge index when passed on as a DWORD.
  ASSERT_GE(wma, 0);
  EXPECT_EQ(FormatDesc(info.Get(), WMMEDIATYPE_Audio, 0, wma), u"64 kbps, 44 kHz, stereo CBR");
  const int mono = FindAudioFormat(0, false, 0, 22050, 1, 24000);
  ASSERT_GE(mono, 0);
  EXPECT_EQ(FormatDesc(info.Get(), WMMEDIATYPE_Audio, 0, mono), u"24 kbps, 22 kHz, mono CBR");
  // Format 1 of this codec has the quality text only in the VBR list, so the setting has to come
  // before the description is asked for.
  ASSERT_EQ(SetVbr(info.Get(), WMMEDIATYPE_Audio, 2, TRUE), S_OK);
  EXPECT_EQ(FormatDesc(info.Get(), WMMEDIATYPE_Audio, 2, 1),
            u"Quality V2 (about 192 kbps), 44 kHz, stereo 1-pass VBR");
  // The description's size query counts the terminator; a short buffer is refused.
  DWORD length = 0;
  ASSERT_EQ(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, wma, nullptr, nullptr, &length), S_OK);
  // "64 kbps, 44 kHz, stereo CBR" has 27 characters, and the terminator makes 28.
  EXPECT_EQ(length, 28u);
  std::u16string buffer(length, u'\0');
  // 27 would hold the visible text but not its terminator, the smallest shortage that must be
  // refused.
  length -= 1;
  EXPECT_EQ(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, wma, nullptr, buffer.data(), &length),
            E_INVALIDARG);
  // Every WMA format the table lists opens in the encoder: bit rates of 24 kb/s and up.
  DWORD count = 0;
  ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count), S_OK);
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IWMStreamConfig> format;
    ASSERT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, 0, i, format.ReleaseAndGetAddressOf()), S_OK);
    DWORD bitrate = 0;
    format->GetBitrate(&bitrate);
    EXPECT_GE(bitrate, 24000u);
  }
}

TEST(CodecInfo, EnumerationSettingsStayWithTheirCodec) {
  ComPtr<IWMCodecInfo3> info = CodecInfo();
  ASSERT_EQ(SetVbr(info.Get(), WMMEDIATYPE_Audio, 2, TRUE), S_OK);
  DWORD mp3 = 0, wma = 0;
  ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 2, &mp3), S_OK);
  ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &wma), S_OK);
  // Codec 2 lists its 7 VBR formats while codec 0, asked through the same object, still lists all
  // its 28.
  EXPECT_EQ(mp3, 7u);
  EXPECT_EQ(wma, 28u);
  BOOL vbr = FALSE;
  DWORD size = 4;
  WMT_ATTR_DATATYPE type{};
  ASSERT_EQ(info->GetCodecEnumerationSetting(WMMEDIATYPE_Audio, 2, g_wszVBREnabled, &type,
                                             reinterpret_cast<BYTE*>(&vbr), &size),
            S_OK);
  EXPECT_EQ(type, WMT_TYPE_BOOL);
  EXPECT_EQ(vbr, TRUE);
  // A setting of the wrong type or size is refused.
  const DWORD one = 1;
  EXPECT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 2, g_wszVBREnabled, WMT_TYPE_DWORD,
                                             reinterpret_cast<const BYTE*>(&one), 4),
            E_INVALIDARG);
  EXPECT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 2, u"_OTHER", WMT_TYPE_BOOL,
                                             reinterpret_cast<const BYTE*>(&one), 4),
            NS_E_UNSUPPORTED_PROPERTY);
  EXPECT_EQ(SetVbr(info.Get(), WMMEDIATYPE_Audio, 9, TRUE), E_INVALIDARG);
}

TEST(CodecInfo, VideoCodecsAnswerTheirComplexityMaximum) {
  ComPtr<IWMCodecInfo3> info = CodecInfo();
  // Covers the four Windows Media Video codecs at indices 0 to 3; the two MPEG-4 codecs behind
  // them are not asked.
  for (DWORD i = 0; i < 4; ++i) {
    DWORD maximum = 0;
    DWORD size = 4;
    WMT_ATTR_DATATYPE type{};
    ASSERT_EQ(info->GetCodecProp(WMMEDIATYPE_Video, i, g_wszComplexityMax, &type,
                                 reinterpret_cast<BYTE*>(&maximum), &size),
              S_OK);
    EXPECT_EQ(type, WMT_TYPE_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(maximum, 5u);
  }
  DWORD value = 0;
  DWORD size = 4;
  WMT_ATTR_DATATYPE type{};
  EXPECT_EQ(info->GetCodecProp(WMMEDIATYPE_Audio, 0, g_wszComplexityMax, &type,
                               reinterpret_cast<BYTE*>(&value), &size),
            NS_E_UNSUPPORTED_PROPERTY);
}

}  // namespace
}  // namespace wmf_test
