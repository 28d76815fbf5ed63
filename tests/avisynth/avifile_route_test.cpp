// Scripts as the engine sees them: opened with AVIFileOpenA through the real frame server module
// beside the test program, described by AVIStreamInfoA and AVIStreamReadFormat, read with
// AVIStreamRead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/vfw/vfw.h"
#include "platform/win32/media_formats.h"

namespace {

constexpr DWORD kVids = MakeFourCC('v', 'i', 'd', 's');
constexpr DWORD kAuds = MakeFourCC('a', 'u', 'd', 's');

// Holds the one script a test has open, with its file and stream handles. The handles start as
// null and stay null when an open fails or a stream does not exist, so TearDown releases only what
// was obtained.
class AviFileRoute : public testing::Test {
 protected:
  void SetUp() override {
    AVIFileInit();
    // The process id and the test name keep runs that happen at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("vantrel-route-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Streams are released before their file, and the library is closed last, to match
    // AVIFileInit. The folder goes after that, when nothing holds the script open.
    if (video_) {
      AVIStreamRelease(video_);
    }
    if (audio_) {
      AVIStreamRelease(audio_);
    }
    if (file_) {
      AVIFileRelease(file_);
    }
    AVIFileExit();
    std::filesystem::remove_all(dir_);
  }

  // The file name is the same for each call, so a later script replaces the earlier one.
  std::string Write(const std::string& text) {
    std::string path = (dir_ / "t.avs").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The results of the two stream requests are not checked, because a script may lack a stream;
  // its pointer then stays null for the test to examine. A test should open successfully only
  // once, as a second success would overwrite handles that still need releasing.
  HRESULT Open(const std::string& text) {
    path_ = Write(text);
    HRESULT hr = AVIFileOpenA(&file_, path_.c_str(), OF_READ | OF_SHARE_DENY_NONE, nullptr);
    if (SUCCEEDED(hr)) {
      AVIFileGetStream(file_, &video_, kVids, 0);
      AVIFileGetStream(file_, &audio_, kAuds, 0);
    }
    return hr;
  }

  AVISTREAMINFOA Info(PAVISTREAM stream) {
    AVISTREAMINFOA info{};
    EXPECT_EQ(AVIStreamInfoA(stream, &info, sizeof info), AVIERR_OK);
    return info;
  }

  // Asks for the size with a null buffer first, then reads the format. The size must match Format
  // exactly, so extra bytes after the structure fail the test too.
  template <class Format>
  Format ReadFormat(PAVISTREAM stream) {
    LONG size = 0;
    EXPECT_EQ(AVIStreamReadFormat(stream, 0, nullptr, &size), AVIERR_OK);
    EXPECT_EQ(size, static_cast<LONG>(sizeof(Format)));
    Format f{};
    size = sizeof f;
    EXPECT_EQ(AVIStreamReadFormat(stream, 0, &f, &size), AVIERR_OK);
    return f;
  }

  std::filesystem::path dir_;
  std::string path_;
  PAVIFILE file_ = nullptr;
  PAVISTREAM video_ = nullptr;
  PAVISTREAM audio_ = nullptr;
};

TEST_F(AviFileRoute, BlankClipStreamsAndFormats) {
  ASSERT_EQ(Open("BlankClip()"), AVIERR_OK);
  ASSERT_NE(video_, nullptr);
  ASSERT_NE(audio_, nullptr);

  AVISTREAMINFOA v = Info(video_);
  EXPECT_EQ(v.fccType, kVids);
  EXPECT_EQ(v.fccHandler, MakeFourCC('D', 'I', 'B', ' '));
  EXPECT_EQ(v.dwRate, 24u);
  EXPECT_EQ(v.dwScale, 1u);
  // At 24 / 1 frames per second, 240 frames last 10 seconds. One frame takes 640 × 480 × 4 =
  // 1228800 bytes.
  EXPECT_EQ(v.dwLength, 240u);
  EXPECT_EQ(v.dwSampleSize, 1228800u);
  EXPECT_EQ(v.dwSuggestedBufferSize, 1228800u);
  EXPECT_EQ(v.dwQuality, 0xFFFFFFFFu);
  EXPECT_EQ(v.rcFrame.right, 640);
  EXPECT_EQ(v.rcFrame.bottom, 480);
  EXPECT_STREQ(v.szName, "Avisynth video #1");

  BITMAPINFOHEADER bih = ReadFormat<BITMAPINFOHEADER>(video_);
  EXPECT_EQ(bih.biSize, 40u);
  EXPECT_EQ(bih.biWidth, 640);
  EXPECT_EQ(bih.biHeight, 480);
  EXPECT_EQ(bih.biPlanes, 1);
  EXPECT_EQ(bih.biBitCount, 32);
  EXPECT_EQ(bih.biCompression, BI_RGB);
  EXPECT_EQ(bih.biSizeImage, 1228800u);

  AVISTREAMINFOA a = Info(audio_);
  EXPECT_EQ(a.fccType, kAuds);
  EXPECT_EQ(a.fccHandler, 0u);
  // Rate over scale is 88200 / 2 = 44100 samples per second, so 441000 samples last 10 seconds,
  // the same as the video.
  EXPECT_EQ(a.dwScale, 2u);
  EXPECT_EQ(a.dwSampleSize, 2u);
  EXPECT_EQ(a.dwRate, 88200u);
  EXPECT_EQ(a.dwLength, 441000u);
  EXPECT_STREQ(a.szName, "Avisynth audio #1");

  WAVEFORMATEX wf = ReadFormat<WAVEFORMATEX>(audio_);
  EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wf.nChannels, 1);
  EXPECT_EQ(wf.nSamplesPerSec, 44100u);
  EXPECT_EQ(wf.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(wf.nBlockAlign, 2);
  EXPECT_EQ(wf.wBitsPerSample, 16);
  EXPECT_EQ(wf.cbSize, 0);
}

TEST_F(AviFileRoute, ColorBarsOddWidthRgb24AndFloatAudioAs16Bit) {
  ASSERT_EQ(Open("ColorBars(width=350, height=8, pixel_type=\"RGB24\")"), AVIERR_OK);
  AVISTREAMINFOA v = Info(video_);
  EXPECT_EQ(v.dwRate, 30000u);
  EXPECT_EQ(v.dwScale, 1001u);
  EXPECT_EQ(v.dwLength, 107892u);
  BITMAPINFOHEADER bih = ReadFormat<BITMAPINFOHEADER>(video_);
  EXPECT_EQ(bih.biBitCount, 24);
  // A row holds 350 × 3 = 1050 bytes and is padded to a multiple of four, which gives 1052.
  EXPECT_EQ(bih.biSizeImage, 8u * 1052);

  std::vector<uint8_t> frame(8 * 1052);
  LONG bytes = 0;
  LONG samples = 0;
  ASSERT_EQ(AVIStreamRead(video_, 0, 1, frame.data(), frame.size(), &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(bytes, 8 * 1052);
  EXPECT_EQ(samples, 1);
  // Bottom row first: the -I bar (B 0x6A, G 0x46, R 0x10); the top row's 75% gray comes last.
  EXPECT_EQ(frame[0], 0x6A);
  EXPECT_EQ(frame[2], 0x10);
  // The start of the last stored row, which is the top row of the picture. The two bytes checked
  // next, 1050 and 1051, are the padding of the first stored row.
  EXPECT_EQ(frame[7 * 1052], 0xB4);
  EXPECT_EQ(frame[1050], 0);
  EXPECT_EQ(frame[1051], 0);
  // Past the end: nothing.
  bytes = samples = -1;
  // Frames count from 0, so 107892 is one past the last. The counters were set to -1 so that a
  // zero must come from the call.
  EXPECT_EQ(AVIStreamRead(video_, 107892, 1, frame.data(), frame.size(), &bytes, &samples),
            AVIERR_OK);
  EXPECT_EQ(bytes, 0);

  WAVEFORMATEX wf = ReadFormat<WAVEFORMATEX>(audio_);
  EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wf.wBitsPerSample, 16);
  EXPECT_EQ(wf.nChannels, 2);
  EXPECT_EQ(wf.nBlockAlign, 4);
  AVISTREAMINFOA a = Info(audio_);
  EXPECT_EQ(a.dwRate, 192000u);
  // The audio is as long as the video: 107892 × 1001 / 30000 is about 3599.996 seconds, which at
  // 48000 samples per second gives 172799827 whole samples.
  EXPECT_EQ(a.dwLength, 172799827u);
  // A read across the end is clipped.
  std::vector<int16_t> pcm(2 * 10);
  ASSERT_EQ(AVIStreamRead(audio_, 172799827 - 4, 10, pcm.data(), pcm.size() * 2, &bytes, &samples),
            AVIERR_OK);
  // The read starts four samples before the end and asks for ten, so four come back, at 4 bytes
  // each.
  EXPECT_EQ(samples, 4);
  EXPECT_EQ(bytes, 16);
}

TEST_F(AviFileRoute, Yv12PlanesAndNoAudioStream) {
  ASSERT_EQ(Open("BlankClip(width=4, height=2, pixel_type=\"YV12\", color_yuv=$508040, "
                 "audio_rate=0)"),
            AVIERR_OK);
  EXPECT_EQ(audio_, nullptr);
  AVISTREAMINFOA v = Info(video_);
  EXPECT_EQ(v.fccHandler, MakeFourCC('Y', 'V', '1', '2'));
  BITMAPINFOHEADER bih = ReadFormat<BITMAPINFOHEADER>(video_);
  // The characters Y, V, 1, 2 as a little-endian number, with Y in the lowest byte.
  EXPECT_EQ(bih.biCompression, 0x32315659u);
  EXPECT_EQ(bih.biBitCount, 12);
  EXPECT_EQ(bih.biHeight, 2);
  std::vector<uint8_t> frame(12);
  LONG bytes = 0;
  ASSERT_EQ(AVIStreamRead(video_, 0, 1, frame.data(), frame.size(), &bytes, nullptr), AVIERR_OK);
  // Eight luma bytes come first, then two of V (0x40) and two of U (0x80). YV12 stores V before U,
  // although the script's colour gives them as Y, U, V. At 12 bits per pixel, 4 × 2 pixels fill
  // the 12 bytes.
  EXPECT_EQ(frame, (std::vector<uint8_t>{0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x40, 0x40,
                                         0x80, 0x80}));
}

TEST_F(AviFileRoute, FailingScriptsFailTheOpenAndSayWhy) {
  struct Case {
    const char* script;
    const char* message;
    // Whether the message also gives the script's path. It does for errors raised while the script
    // is parsed or run, but not when the script ends without returning a clip.
    bool names_the_file;
  } cases[] = {
      {"BlankClip()\nFooBar(3)", "Script error: There is no function named 'FooBar'.", true},
      {"x = BlankClip()",
       "The script's return value was not a video clip, (Is the undefined value).", false},
      {"BlankClip(\n", "Script error: syntax error", true},
  };
  for (const Case& c : cases) {
    // The reason for a failure goes to standard error, as the result code alone does not carry the
    // text, so the capture surrounds the open.
    testing::internal::CaptureStderr();
    HRESULT hr = Open(c.script);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(FAILED(hr)) << c.script;
    // Staying null lets the next case reuse the same fixture and leaves TearDown nothing to
    // release.
    EXPECT_EQ(file_, nullptr);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find(path_) != std::string::npos, c.names_the_file) << err;
  }
}

}  // namespace
