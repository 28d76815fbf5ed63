/*
 * Checks what CConverter::OpenSource makes of an AVI file: which streams become records in its
 * list of sources, with what media type and sample range, and which files it refuses. The tests
 * build streams in memory, overwrite header fields where a case needs an odd value, write them to
 * the test's folder and open the result with a converter. The records are then read back in list
 * order, with the format block cast to the structure that belongs to the stream's type. OpenSource
 * is the only step of the engine that runs here; no pass is started.
 */
#include <cstring>

#include "engine_test_support.h"

using namespace avi_fixture;

namespace {

// Points into the record's format block without copying or checking it, so it suits audio records
// only; VideoInfo is the same for video records.
const WAVEFORMATEX* Wave(const SourceStream& s) {
  return reinterpret_cast<const WAVEFORMATEX*>(s.mediaType.pbFormat);
}
const WMVIDEOINFOHEADER* VideoInfo(const SourceStream& s) {
  return reinterpret_cast<const WMVIDEOINFOHEADER*>(s.mediaType.pbFormat);
}

// The count is in sample frames of 4 bytes (2 channels of 2 bytes), so the default of 4410 lasts a
// tenth of a second. A count of 0 gives a stream with a format but no data.
Stream Pcm16Stereo(DWORD samples = 4410) {
  return Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 44100, 2, 16, samples, 1470);
}

}  // namespace

using OpenSourceTest = EngineTest;

// The video is written first in the file, yet the audio record has to come first: the list is
// ordered by stream type, not by position in the file.
TEST_F(OpenSourceTest, AudioAndVideoGiveTwoRecordsAudioFirst) {
  Stream video = YuvVideo(MakeFourCC('Y', 'V', '1', '2'), 352, 288, 3);
  const std::string path = WriteFixture("av.avi", {video, Pcm16Stereo()});
  CConverter converter;
  ASSERT_EQ(converter.OpenSource(path.c_str()), S_OK);
  ASSERT_EQ(converter.sources.Size(), 2u);

  const SourceStream& audio = *converter.sources.First();
  EXPECT_EQ(audio.majorType, WMMEDIATYPE_Audio);
  EXPECT_EQ(audio.mediaType.majortype, WMMEDIATYPE_Audio);
  EXPECT_EQ(audio.mediaType.subtype, WMMEDIASUBTYPE_PCM);
  EXPECT_EQ(audio.mediaType.formattype, WMFORMAT_WaveFormatEx);
  EXPECT_TRUE(audio.mediaType.bFixedSizeSamples);
  EXPECT_FALSE(audio.mediaType.bTemporalCompression);
  // One sample is a whole sample frame: 2 channels × 2 bytes. At 44100 frames per second this
  // gives the 176400 bytes per second expected below.
  EXPECT_EQ(audio.mediaType.lSampleSize, 4u);
  EXPECT_EQ(audio.mediaType.cbFormat, 18u);
  // Compares addresses, not contents: waveFormat has to point at the media type's own format block
  // rather than at a second copy.
  EXPECT_EQ(audio.waveFormat, Wave(audio));
  EXPECT_EQ(audio.waveFormat->nAvgBytesPerSec, 176400u);
  EXPECT_EQ(audio.nextSample, 0u);
  EXPECT_EQ(audio.endSample, 4410u);
  EXPECT_EQ(audio.sampleTime, 0u);
  EXPECT_EQ(audio.connectionName, nullptr);

  const SourceStream& v = *converter.sources.Next(converter.sources.First());
  EXPECT_EQ(v.majorType, WMMEDIATYPE_Video);
  EXPECT_EQ(v.mediaType.subtype, WMMEDIASUBTYPE_YV12);
  EXPECT_EQ(v.mediaType.formattype, WMFORMAT_VideoInfo);
  EXPECT_EQ(v.waveFormat, nullptr);
  // 48 is what precedes bmiHeader in WMVIDEOINFOHEADER: two rectangles of 16 bytes, two DWORDs and
  // the 8-byte frame duration.
  EXPECT_EQ(v.mediaType.cbFormat, video.format.size() + 48);
  const WMVIDEOINFOHEADER* info = VideoInfo(v);
  EXPECT_EQ(info->rcSource.right, 352);
  EXPECT_EQ(info->rcSource.bottom, 288);
  EXPECT_EQ(info->rcTarget.right, 352);
  EXPECT_EQ(info->rcTarget.left, 0);
  EXPECT_EQ(info->dwBitRate, 30412800u);  // 152064-byte frames at 25 fps
  EXPECT_EQ(info->dwBitErrorRate, 0u);
  // In units of 100 ns: 10,000,000 / 25 = 400000, or 40 ms.
  EXPECT_EQ(info->AvgTimePerFrame, 400000);
  // The stream's own format follows byte for byte.
  EXPECT_EQ(std::memcmp(&info->bmiHeader, video.format.data(), video.format.size()), 0);
  EXPECT_EQ(v.endSample, 3u);
}

struct SubtypeCase {
  const char* name;
  Stream stream;
  GUID subtype;
};

TEST_F(OpenSourceTest, VideoSubtypeFollowsCompressionAndBitCount) {
  // Changes only the compression of a 16-bit RGB stream. The bit count stays 16, so a subtype
  // other than RGB555 can only come from the compression code.
  auto withCompression = [](DWORD compression) {
    Stream s = RgbVideo(16, 16, 16, 1);
    reinterpret_cast<BITMAPINFOHEADER*>(s.format.data())->biCompression = compression;
    return s;
  };
  // An unknown compression is no error: the file opens and the subtype is GUID_NULL. The
  // lower-case code shows that the match is case-sensitive, and 16-bit RGB without masks counts as
  // 555, not 565.
  const SubtypeCase cases[] = {
      {"rgb32", RgbVideo(16, 16, 32, 1), WMMEDIASUBTYPE_RGB32},
      {"rgb24", RgbVideo(16, 16, 24, 1), WMMEDIASUBTYPE_RGB24},
      {"rgb16", RgbVideo(16, 16, 16, 1), WMMEDIASUBTYPE_RGB555},
      {"rgb8", RgbVideo(16, 16, 8, 1), WMMEDIASUBTYPE_RGB8},
      {"rgb4", RgbVideo(16, 16, 4, 1), WMMEDIASUBTYPE_RGB4},
      {"rgb1", RgbVideo(16, 16, 1, 1), WMMEDIASUBTYPE_RGB1},
      {"i420", YuvVideo(MakeFourCC('I', '4', '2', '0'), 16, 16, 1), WMMEDIASUBTYPE_I420},
      {"yuy2", YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 16, 16, 1), WMMEDIASUBTYPE_YUY2},
      {"bitfields", withCompression(BI_BITFIELDS), GUID_NULL},
      {"lower-case yv12", withCompression(MakeFourCC('y', 'v', '1', '2')), GUID_NULL},
      {"uyvy", withCompression(MakeFourCC('U', 'Y', 'V', 'Y')), WMMEDIASUBTYPE_UYVY},
      {"yvu9", withCompression(MakeFourCC('Y', 'V', 'U', '9')), WMMEDIASUBTYPE_YVU9},
      {"iyuv", withCompression(MakeFourCC('I', 'Y', 'U', 'V')), WMMEDIASUBTYPE_IYUV},
      {"yvyu", withCompression(MakeFourCC('Y', 'V', 'Y', 'U')), WMMEDIASUBTYPE_YVYU},
  };
  for (const auto& c : cases) {
    const std::string path = WriteFixture(std::string(c.name) + ".avi", {c.stream});
    CConverter converter;
    ASSERT_EQ(converter.OpenSource(path.c_str()), S_OK) << c.name;
    ASSERT_EQ(converter.sources.Size(), 1u) << c.name;
    EXPECT_EQ(converter.sources.First()->mediaType.subtype, c.subtype) << c.name;
    // A palette or colour masks after the header are kept.
    EXPECT_EQ(converter.sources.First()->mediaType.cbFormat, c.stream.format.size() + 48) << c.name;
  }
}

// Both results come from the stream header. For the second case, 1000 bytes × 8 × 30000 / 1001 =
// 239760.2, and 10,000,000 × 1001 / 30000 = 333666.7; both lose their fraction. Multiplied first,
// 10,000,000 × 1001 no longer fits in 32 bits.
struct TimingCase {
  DWORD scale, rate, suggested;
  DWORD bitRate;
  LONGLONG avgTimePerFrame;
};

TEST_F(OpenSourceTest, FrameDurationAndBitRateFromTheStreamHeader) {
  const TimingCase cases[] = {
      {1, 25, 152064, 30412800, 400000},
      {1001, 30000, 1000, 239760, 333666},  // truncated, not rounded
  };
  for (const auto& c : cases) {
    Stream s = RgbVideo(8, 8, 24, 1);
    // The chunk's size, not the picture's, sets the expected bit rate: an 8×8 picture of 24 bits
    // would be 192 bytes, while the cases use 152064 and 1000.
    s.chunks[0] = Pattern(c.suggested, 1);
    s.scale = c.scale;
    s.rate = c.rate;
    const std::string path = WriteFixture("timing.avi", {s});
    CConverter converter;
    ASSERT_EQ(converter.OpenSource(path.c_str()), S_OK) << c.scale << "/" << c.rate;
    const WMVIDEOINFOHEADER* info = VideoInfo(*converter.sources.First());
    EXPECT_EQ(info->dwBitRate, c.bitRate) << c.scale << "/" << c.rate;
    EXPECT_EQ(info->AvgTimePerFrame, c.avgTimePerFrame) << c.scale << "/" << c.rate;
  }
}

// The 16-byte PCM record has no cbSize field, so it must grow to 18 bytes before anyone can read
// it as a WAVEFORMATEX. The extensible format keeps its 22 extra bytes: 18 + 22 = 40.
TEST_F(OpenSourceTest, WaveFormatsBecomePcmTypesWithAtLeastEighteenBytes) {
  struct Case {
    const char* name;
    Stream stream;
    WORD tag;
    ULONG cbFormat;
  } cases[] = {
      {"16-byte pcm", Audio(WAVE_FORMAT_PCM, WaveRecord::kPcmWaveFormat, 22050, 1, 8, 100, 50),
       WAVE_FORMAT_PCM, 18},
      {"pcm with a stray cbSize",
       Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 8000, 1, 16, 100, 50), WAVE_FORMAT_PCM,
       18},
      {"float", Audio(WAVE_FORMAT_IEEE_FLOAT, WaveRecord::kWaveFormatEx, 48000, 2, 32, 100, 50),
       WAVE_FORMAT_IEEE_FLOAT, 18},
      {"extensible", Audio(WAVE_FORMAT_PCM, WaveRecord::kExtensible, 48000, 6, 16, 100, 50),
       WAVE_FORMAT_EXTENSIBLE, 40},
  };
  // PCM's cbSize is cleared even when the file stores something there.
  reinterpret_cast<WAVEFORMATEX*>(cases[1].stream.format.data())->cbSize = 7;
  // The 7 bytes that cbSize announces have to exist, or the block would be refused as too short
  // for its cbSize. The expected size of 18 shows that they are dropped.
  cases[1].stream.format.resize(18 + 7);
  for (const auto& c : cases) {
    const std::string path = WriteFixture("audio.avi", {c.stream});
    CConverter converter;
    ASSERT_EQ(converter.OpenSource(path.c_str()), S_OK) << c.name;
    ASSERT_EQ(converter.sources.Size(), 1u) << c.name;
    const SourceStream& s = *converter.sources.First();
    // The subtype is PCM for float and extensible audio as well; only the format tag, checked
    // next, tells them apart.
    EXPECT_EQ(s.mediaType.subtype, WMMEDIASUBTYPE_PCM) << c.name;
    EXPECT_EQ(s.waveFormat->wFormatTag, c.tag) << c.name;
    EXPECT_EQ(s.mediaType.cbFormat, c.cbFormat) << c.name;
    if (c.tag == WAVE_FORMAT_PCM) {
      EXPECT_EQ(s.waveFormat->cbSize, 0) << c.name;
    }
  }
}

TEST_F(OpenSourceTest, StreamChoiceAndRanges) {
  Stream first = RgbVideo(32, 16, 24, 4);
  // Four frames starting at 5 give the range 5 to 9, with the end not included.
  first.start = 5;
  Stream second = RgbVideo(64, 64, 32, 2);
  Stream emptyAudio = Pcm16Stereo(0);
  {
    // Several video streams: the first one only; dwStart shifts the range.
    CConverter converter;
    ASSERT_EQ(converter.OpenSource(WriteFixture("two.avi", {first, second}).c_str()), S_OK);
    ASSERT_EQ(converter.sources.Size(), 1u);
    const SourceStream& s = *converter.sources.First();
    // The widths differ, 32 against 64, so that this shows which of the two streams was taken.
    EXPECT_EQ(VideoInfo(s)->bmiHeader.biWidth, 32);
    EXPECT_EQ(s.nextSample, 5u);
    EXPECT_EQ(s.endSample, 9u);
  }
  {
    // An empty audio stream is skipped; the video still opens.
    CConverter converter;
    // The empty stream stands before the video, so skipping it must not end the search for
    // streams.
    ASSERT_EQ(converter.OpenSource(WriteFixture("empty.avi", {emptyAudio, second}).c_str()), S_OK);
    ASSERT_EQ(converter.sources.Size(), 1u);
    EXPECT_EQ(converter.sources.First()->majorType, WMMEDIATYPE_Video);
  }
  {
    // Audio only, and neither stream, open successfully.
    CConverter audioOnly;
    EXPECT_EQ(audioOnly.OpenSource(WriteFixture("a.avi", {Pcm16Stereo()}).c_str()), S_OK);
    EXPECT_EQ(audioOnly.sources.Size(), 1u);
    CConverter neither;
    // Success therefore does not promise a record: a caller has to expect an empty list after
    // S_OK.
    EXPECT_EQ(neither.OpenSource(WriteFixture("none.avi", {}).c_str()), S_OK);
    EXPECT_TRUE(neither.sources.Empty());
  }
}

// Two kinds of refusal: AVIERR_BADFORMAT when the format block is too short for the structure it
// should hold, AVIERR_UNSUPPORTED when it can be read but its values give no usable timing or
// sample size.
TEST_F(OpenSourceTest, RefusesStreamsThePassesCannotTime) {
  Stream zeroRate = RgbVideo(8, 8, 24, 2);
  zeroRate.rate = 0;
  Stream zeroScale = RgbVideo(8, 8, 24, 2);
  zeroScale.scale = 0;
  // 1 byte per second of 16-bit stereo: a read of nAvgBytesPerSec × 4 bytes holds no sample frame.
  Stream noWholeFrame = Pcm16Stereo();
  reinterpret_cast<WAVEFORMATEX*>(noWholeFrame.format.data())->nAvgBytesPerSec = 1;
  Stream zeroByteRate = Pcm16Stereo();
  reinterpret_cast<WAVEFORMATEX*>(zeroByteRate.format.data())->nAvgBytesPerSec = 0;
  Stream zeroBits = Pcm16Stereo();
  reinterpret_cast<WAVEFORMATEX*>(zeroBits.format.data())->wBitsPerSample = 0;
  Stream shortVideo = RgbVideo(8, 8, 24, 2);
  // A BITMAPINFOHEADER takes 40 bytes.
  shortVideo.format.resize(36);
  Stream shortAudio = Pcm16Stereo();
  // The shortest PCM format takes 16 bytes; at 14 the bits per sample are missing.
  shortAudio.format.resize(14);
  Stream overlongCbSize =
      Audio(WAVE_FORMAT_IEEE_FLOAT, WaveRecord::kWaveFormatEx, 8000, 1, 32, 100, 50);
  // Claims 18 + 40 = 58 bytes in a block of 18, so trusting cbSize would read past its end.
  reinterpret_cast<WAVEFORMATEX*>(overlongCbSize.format.data())->cbSize = 40;
  const struct {
    const char* name;
    Stream stream;
    HRESULT status;
  } cases[] = {
      {"video rate 0", zeroRate, AVIERR_UNSUPPORTED},
      {"video scale 0", zeroScale, AVIERR_UNSUPPORTED},
      {"audio reads of no whole sample frame", noWholeFrame, AVIERR_UNSUPPORTED},
      {"audio byte rate 0", zeroByteRate, AVIERR_UNSUPPORTED},
      {"audio bits 0", zeroBits, AVIERR_UNSUPPORTED},
      {"video format shorter than a bitmap header", shortVideo, AVIERR_BADFORMAT},
      {"audio format shorter than a wave format", shortAudio, AVIERR_BADFORMAT},
      {"cbSize past the block", overlongCbSize, AVIERR_BADFORMAT},
  };
  for (const auto& c : cases) {
    CConverter converter;
    EXPECT_EQ(converter.OpenSource(WriteFixture("bad.avi", {c.stream}).c_str()), c.status)
        << c.name;
    EXPECT_TRUE(converter.sources.Empty()) << c.name;
  }
  // The refusals that a person can act on say why.
  CConverter scaleless;
  // The status is left unchecked, as the table above covers the same stream; only the wording
  // matters here.
  scaleless.OpenSource(WriteFixture("scale.avi", {zeroScale}).c_str());
  EXPECT_EQ(scaleless.failureReason,
            "The video stream has no frame rate (a rate or a scale of 0).");
  CConverter frameless;
  frameless.OpenSource(WriteFixture("frame.avi", {noWholeFrame}).c_str());
  EXPECT_EQ(frameless.failureReason,
            "The audio stream's format (1 bytes per second, 2 channels of 16 bits) gives no whole "
            "sample frame to read.");
  // An audio record made before the video fails stays for the teardown.
  CConverter converter;
  EXPECT_EQ(converter.OpenSource(WriteFixture("av.avi", {zeroRate, Pcm16Stereo()}).c_str()),
            AVIERR_UNSUPPORTED);
  // Audio is opened before video, so its record already exists when the video is refused. A failed
  // OpenSource may thus leave a record, and a caller must not take failure to mean an empty list.
  EXPECT_EQ(converter.sources.Size(), 1u);
}

TEST_F(OpenSourceTest, OpenFailuresAppendNothing) {
  CConverter converter;
  EXPECT_EQ(converter.OpenSource(nullptr), E_INVALIDARG);
  EXPECT_LT(converter.OpenSource(Path("missing.avi").c_str()), 0);
  // A failed open must leave no file pointer behind. The converter has by now failed twice, so
  // neither failure may leave anything in it.
  EXPECT_EQ(converter.aviFile, nullptr);
  EXPECT_TRUE(converter.sources.Empty());
}

TEST_F(OpenSourceTest, CompressedAudioIsLeftOutAndTheVideoStillOpens) {
  // MP3 as AVI muxers store it: format tag 0x55, no bits per sample.
  Stream mp3 = Pcm16Stereo();
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(mp3.format.data());
  wave->wFormatTag = 0x55;
  // With the PCM tag, 0 bits per sample is refused as AVIERR_UNSUPPORTED. The compressed tag has
  // to be noticed before that refusal, or the video would be lost with the audio.
  wave->wBitsPerSample = 0;
  for (const auto& streams :
       {std::vector<Stream>{mp3, RgbVideo(16, 8, 24, 3)}, std::vector<Stream>{mp3}}) {
    CConverter converter;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(converter.OpenSource(WriteFixture("mp3.avi", streams).c_str()), S_OK);
    // The capture ends before any ASSERT can leave the test, since GoogleTest allows only one
    // capture of a stream at a time.
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("compressed (format 0x0055)"), std::string::npos) << message;
    // Only the MP3 stream is left out: one record remains from two streams, none from the MP3
    // alone.
    ASSERT_EQ(converter.sources.Size(), streams.size() - 1);
    if (!converter.sources.Empty()) {
      EXPECT_EQ(converter.sources.First()->majorType, WMMEDIATYPE_Video);
    }
  }
}
