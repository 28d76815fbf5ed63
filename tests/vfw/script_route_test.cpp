// `.avs` files go to the frame server module found beside the program (here the tests' stand-in)
// and are served as AviSynth serves scripts through AVIFile.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tests/vfw/fake_frame_server_content.h"
#include "tests/vfw/vfw_test_helpers.h"

namespace vfw_test {
namespace {

class ScriptRoute : public AviFileTest {
 protected:
  std::string Script(const std::string& text, const std::string& name = "clip.avs") {
    const std::string path = PathOf(name);
    std::ofstream(path) << text;
    return path;
  }
  HRESULT OpenStatus(const std::string& path) {
    // Starts as a pointer that is not null, so the check below shows that a failed open really
    // clears it.
    PAVIFILE file = reinterpret_cast<PAVIFILE>(uintptr_t{1});
    const HRESULT hr = AVIFileOpenA(&file, path.c_str(), OF_SHARE_DENY_NONE, nullptr);
    if (SUCCEEDED(hr))
      AVIFileRelease(file);
    else
      EXPECT_EQ(file, nullptr);
    return hr;
  }
};

// Values wrap at 256 as in the module: byte 3 of frame 2 is 2 x 31 + 3 x 7 + 1 = 84.
Bytes ExpectedFrame(uint32_t frame, size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = fake_frame_server::FrameByte(frame, i);
  return bytes;
}

// Takes a byte offset, not a sample number: sample 1000 of a stream with 4-byte samples starts at
// 4000.
Bytes ExpectedAudio(uint64_t firstByte, size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = fake_frame_server::AudioByte(firstByte + i);
  return bytes;
}

template <typename T>
T RecordOf(const Bytes& bytes) {
  // Zeroed first and copied up to the smaller size, so a format of the wrong length fails the
  // expectation without reading past its end. Copying also avoids alignment trouble.
  T record{};
  EXPECT_EQ(bytes.size(), sizeof(T));
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(T)));
  return record;
}

TEST_F(ScriptRoute, VideoThenAudioDescribedAsAviSynthServesThem) {
  // RGB24 350 pixels wide: rows of 1052 bytes.
  PAVIFILE file = Open(Script("video 350 2 0 24 30000 1001 5 2104\naudio 48000 2 16 1 4000\n"));
  ASSERT_NE(file, nullptr);
  // Type 0 matches streams of any type, so the numbers here count across the file and fix the
  // order: video first, then audio.
  PAVISTREAM video = Stream(file, 0, 0);
  PAVISTREAM audio = Stream(file, 0, 1);

  const AVISTREAMINFOA vinfo = InfoOf(video);
  EXPECT_EQ(vinfo.fccType, streamtypeVIDEO);
  EXPECT_EQ(vinfo.fccHandler, MakeFourCC('D', 'I', 'B', ' '));
  // Scale and rate carry the script's 1001 and 30000 unchanged, which keeps the fraction exact.
  EXPECT_EQ(vinfo.dwScale, 1001u);
  EXPECT_EQ(vinfo.dwRate, 30000u);
  EXPECT_EQ(vinfo.dwStart, 0u);
  EXPECT_EQ(vinfo.dwLength, 5u);
  // Every frame has the same size, so the video stream reports the frame's 2104 bytes as its
  // sample size.
  EXPECT_EQ(vinfo.dwSampleSize, 2104u);
  EXPECT_EQ(vinfo.dwSuggestedBufferSize, 2104u);
  EXPECT_EQ(vinfo.dwQuality, 0xFFFFFFFFu);
  EXPECT_EQ(vinfo.rcFrame.right, 350);
  EXPECT_EQ(vinfo.rcFrame.bottom, 2);
  EXPECT_STREQ(vinfo.szName, "Avisynth video #1");
  const auto bitmap = RecordOf<BITMAPINFOHEADER>(FormatOf(video));
  EXPECT_EQ(bitmap.biSize, 40u);
  EXPECT_EQ(bitmap.biWidth, 350);
  EXPECT_EQ(bitmap.biHeight, 2);
  EXPECT_EQ(bitmap.biPlanes, 1);
  EXPECT_EQ(bitmap.biBitCount, 24);
  EXPECT_EQ(bitmap.biCompression, BI_RGB);
  EXPECT_EQ(bitmap.biSizeImage, 2104u);
  EXPECT_EQ(bitmap.biClrUsed, 0u);
  for (uint32_t f = 0; f < 5; ++f)
    EXPECT_EQ(ReadSamples(video, static_cast<LONG>(f), 1), ExpectedFrame(f, 2104)) << f;
  // Frames are 0 to 4; reading frame 5 gives no bytes.
  EXPECT_TRUE(ReadSamples(video, 5, 1).empty());

  const AVISTREAMINFOA ainfo = InfoOf(audio);
  EXPECT_EQ(ainfo.fccType, streamtypeAUDIO);
  EXPECT_EQ(ainfo.fccHandler, 0u);
  // Audio uses the block size as scale and bytes per second as rate: 192000 / 4 = 48000 samples a
  // second.
  EXPECT_EQ(ainfo.dwScale, 4u);
  EXPECT_EQ(ainfo.dwRate, 192000u);
  EXPECT_EQ(ainfo.dwSampleSize, 4u);
  EXPECT_EQ(ainfo.dwLength, 4000u);
  EXPECT_STREQ(ainfo.szName, "Avisynth audio #1");
  const auto wave = RecordOf<WAVEFORMATEX>(FormatOf(audio));
  EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wave.nChannels, 2);
  EXPECT_EQ(wave.nSamplesPerSec, 48000u);
  EXPECT_EQ(wave.nAvgBytesPerSec, 192000u);
  EXPECT_EQ(wave.nBlockAlign, 4);
  EXPECT_EQ(wave.wBitsPerSample, 16);
  EXPECT_EQ(wave.cbSize, 0);

  LONG samples = 0;
  // 500 samples from sample 1000 are 2000 bytes from byte 4000.
  EXPECT_EQ(ReadSamples(audio, 1000, 500, &samples), ExpectedAudio(4000, 2000));
  // Only samples 3900 to 3999 remain, so 100 samples, or 400 bytes, come back from byte 15600.
  EXPECT_EQ(ReadSamples(audio, 3900, 500, &samples), ExpectedAudio(15600, 400));
  EXPECT_EQ(samples, 100) << "clipped at the end";
  // A convenient read is one video frame's worth: 48000 * 1001 / 30000, rounded up.
  EXPECT_EQ(ReadSamples(audio, 7, AVISTREAMREAD_CONVENIENT, &samples), ExpectedAudio(28, 6408));
  // 1601.6 rounds up to 1602 samples, which makes the 6408 bytes expected above; sample 7 starts
  // at byte 28.
  EXPECT_EQ(samples, 1602);
}

TEST_F(ScriptRoute, FourccVideoAndFloatAudio) {
  // The frame size is 64 x 48 x 12 / 8 = 4608 bytes. One channel of 32 bits gives 4-byte samples,
  // so 100 samples are 400 bytes.
  PAVIFILE file = Open(Script("video 64 48 YV12 12 25 1 3 4608\naudio 44100 1 32 3 100\n"));
  PAVISTREAM video = Stream(file, streamtypeVIDEO);
  EXPECT_EQ(InfoOf(video).fccHandler, MakeFourCC('Y', 'V', '1', '2'));
  const auto bitmap = RecordOf<BITMAPINFOHEADER>(FormatOf(video));
  EXPECT_EQ(bitmap.biCompression, MakeFourCC('Y', 'V', '1', '2'));
  EXPECT_EQ(bitmap.biBitCount, 12);
  EXPECT_EQ(bitmap.biHeight, 48);
  EXPECT_EQ(ReadSamples(video, 2, 1), ExpectedFrame(2, 4608));
  PAVISTREAM audio = Stream(file, streamtypeAUDIO);
  const auto wave = RecordOf<WAVEFORMATEX>(FormatOf(audio));
  EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
  EXPECT_EQ(wave.nBlockAlign, 4);
  EXPECT_EQ(ReadSamples(audio, 0, 100), ExpectedAudio(0, 400));
}

TEST_F(ScriptRoute, AudioOnlyScriptHasNoVideoStream) {
  // The upper-case extension shows that .avs is matched without regard to case.
  PAVIFILE file = Open(Script("audio 8000 1 8 1 800\n", "upper.AVS"));
  ASSERT_NE(file, nullptr);
  PAVISTREAM none = nullptr;
  // Asking for a type the file does not have gives a status of its own, while the file stays
  // usable for its audio.
  EXPECT_EQ(AVIFileGetStream(file, &none, streamtypeVIDEO, 0), AVIERR_NODATA);
  PAVISTREAM audio = Stream(file, streamtypeAUDIO);
  LONG samples = 0;
  // Without video a convenient read is 1/25 s.
  EXPECT_EQ(ReadSamples(audio, 0, AVISTREAMREAD_CONVENIENT, &samples).size(), 320u);
  EXPECT_EQ(samples, 320);
}

TEST_F(ScriptRoute, StreamsOutliveTheirFile) {
  PAVIFILE file = nullptr;
  const std::string path = Script("video 4 2 YUY2 16 25 1 3 16\n");
  // Opened and released with the plain calls, so that the test itself decides when each reference
  // goes.
  ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_SHARE_DENY_NONE, nullptr), AVIERR_OK);
  PAVISTREAM video = nullptr;
  ASSERT_EQ(AVIFileGetStream(file, &video, streamtypeVIDEO, 0), AVIERR_OK);
  // The file's count reaches 0 while the stream is still held. The read that follows works only if
  // the stream keeps the opened script alive.
  EXPECT_EQ(AVIFileRelease(file), 0u);
  EXPECT_EQ(ReadSamples(video, 1, 1), ExpectedFrame(1, 16));
  EXPECT_EQ(AVIStreamRelease(video), 0u);
}

TEST_F(ScriptRoute, FailedReadsGiveAStatusAndTheModulesMessage) {
  // fail_reads affects reads alone, so opening still succeeds and both streams can be fetched.
  PAVIFILE file = Open(Script("video 4 2 YUY2 16 25 1 3 16\naudio 8000 1 16 1 100\nfail_reads\n"));
  // Larger than the 16-byte frame and the 20 bytes of audio asked for, so a short buffer cannot be
  // the cause of the failure.
  BYTE buffer[64];
  LONG bytes = 0;
  LONG samples = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(
      AVIStreamRead(Stream(file, streamtypeVIDEO), 0, 1, buffer, sizeof(buffer), &bytes, &samples),
      AVIERR_FILEREAD);
  EXPECT_EQ(
      AVIStreamRead(Stream(file, streamtypeAUDIO), 0, 10, buffer, sizeof(buffer), &bytes, &samples),
      AVIERR_FILEREAD);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("fake source failure"), std::string::npos) << message;
}

struct FailureCase {
  const char* name;
  const char* script;  // null: the script file does not exist
  HRESULT expected;
};

// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const FailureCase& row, std::ostream* os) {
  *os << row.name;
}

class ScriptFailures : public ScriptRoute, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScriptFailures, OpenFailsWithItsStatus) {
  const FailureCase& row = GetParam();
  // PathOf gives a path where nothing has been written, so the open meets a missing file.
  const std::string path = row.script != nullptr ? Script(row.script) : PathOf("missing.avs");
  EXPECT_EQ(OpenStatus(path), row.expected);
}

// The "fail" rows make the module return that number from its open call, and each must map to the
// AVIFile status beside it. The last two rows open without error in the module: a frame size of 0
// and a block size of 0 x 16 / 8 = 0 have to be refused by the caller of the module.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ScriptFailures,
    ::testing::Values(FailureCase{"MissingScript", nullptr, AVIERR_FILEOPEN},
                      FailureCase{"ScriptError", "fail 2\n", AVIERR_BADFORMAT},
                      FailureCase{"NotAClip", "fail 3\n", AVIERR_BADFORMAT},
                      FailureCase{"SourceFails", "fail 4\n", AVIERR_FILEREAD},
                      FailureCase{"OutOfMemory", "fail 5\n", AVIERR_MEMORY},
                      FailureCase{"EmptyFrames", "video 4 4 0 24 25 1 3 0\n", AVIERR_BADFORMAT},
                      FailureCase{"NoBlockAlign", "audio 8000 0 16 1 100\n", AVIERR_BADFORMAT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptRoute, ModuleOfAnotherInterfaceVersionIsRefused) {
  const std::string path = Script("video 4 2 YUY2 16 25 1 3 16\n");
  // Must be set before the open, as the module reads it when asked for its version.
  setenv("VANTREL_FAKE_ABI", "1", 1);
  testing::internal::CaptureStderr();
  const HRESULT hr = OpenStatus(path);
  const std::string message = testing::internal::GetCapturedStderr();
  // Cleared again because the environment is shared by the whole process, and later opens would be
  // refused too.
  unsetenv("VANTREL_FAKE_ABI");
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  EXPECT_NE(message.find("AviSynth.DLL"), std::string::npos) << message;
}

// .avs names go to the script route, AVI files (by name or by content) to the native reader, and
// other files to the frame server as media files.
TEST_F(ScriptRoute, TheNameOrTheContentChoosesTheRoute) {
  // The same text that opens as clip.avs is refused here, because the .avi name sends it to the
  // native reader.
  EXPECT_EQ(OpenStatus(Script("video 4 2 YUY2 16 25 1 3 16\n", "clip.avi")), AVIERR_BADFORMAT);

  // An AVI file under an .mp4 name: its content decides, and the native reader finds the 3 frames.
  const std::string riff = PathOf("camera.mp4");
  avi_fixture::WriteAvi(riff, {avi_fixture::RgbVideo(2, 2, 24, 3)});
  PAVIFILE avi = Open(riff);
  ASSERT_NE(avi, nullptr);
  EXPECT_EQ(AVIStreamLength(Stream(avi, streamtypeVIDEO)), 3);

  // The stand-in serves the file a media file's one-line script names as a description.
  const std::string media = Script("video 4 2 YUY2 16 25 1 3 16\n", "clip.avs.mkv");
  PAVIFILE file = Open(media);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(AVIStreamLength(Stream(file, streamtypeVIDEO)), 3);
  // Fatal, because the next line builds a string from the pointer.
  ASSERT_NE(AVIFileInputFile(file, 0), nullptr);
  // The caller sees the media file's own path and not the one-line script made for it. It is the
  // only input, so index 1 gives null.
  EXPECT_EQ(std::string(AVIFileInputFile(file, 0)), media);
  EXPECT_EQ(AVIFileInputFile(file, 1), nullptr);
}

TEST_F(ScriptRoute, MediaFilesThatCannotBeOpenedSayWhy) {
  EXPECT_EQ(OpenStatus(PathOf("missing.mp4")), AVIERR_FILEOPEN);
  ::testing::internal::CaptureStderr();
  // The module reports a failing source, and the message has to name the file so that the user can
  // tell which one failed.
  EXPECT_EQ(OpenStatus(Script("fail 4\n", "broken.mkv")), AVIERR_FILEREAD);
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("broken.mkv"), std::string::npos) << message;

  // A name the one-line script cannot quote.
  ::testing::internal::CaptureStderr();
  // Triple quotes in the name would end the quoted path early. The file does exist, so the status
  // comes from its name alone.
  EXPECT_EQ(OpenStatus(Script("video 4 2 YUY2 16 25 1 3 16\n", "say \"\"\"hi.mkv")),
            AVIERR_FILEOPEN);
  const std::string quoted = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(quoted.find("cannot be given to the frame server"), std::string::npos) << quoted;
}

}  // namespace
}  // namespace vfw_test
