// Media files of other containers through AVIFile and the frame server module beside the test
// program: served frame for frame as FFmpeg decodes them, with their own frame count and rate, and
// the media file listed as what the opened file reads.
#include <gtest/gtest.h>

#include "tests/vfw/served_media_checks.h"

namespace vfw_test {
namespace {

struct ContainerCase {
  const char* name;
  const char* file;
  const char* options;  // ffmpeg's output options; an empty video codec means audio only
  bool video;
  bool exactAudio;  // lossless audio is compared sample for sample
  // The frame server serves full-range (JPEG) YUV as decoded, without converting the range.
  const char* comparedAs = "";
};

const ContainerCase kContainers[] = {
    {"Mp4", "clip.mp4", "-c:v libx264 -preset veryfast -bf 3 -g 12 -c:a aac", true, false},
    {"Mkv", "clip.mkv", "-c:v mpeg4 -g 8 -c:a flac", true, true},
    {"Mov", "clip.mov", "-c:v mjpeg -c:a pcm_s16le", true, true, "yuvj420p"},
    {"Ts", "clip.ts", "-c:v mpeg2video -g 6 -c:a mp2", true, false},
    {"WebM", "clip.webm", "-c:v libvpx -g 10 -c:a libopus -ar 48000", true, false},
    {"MpegPs", "clip.mpg", "-c:v mpeg1video -g 6 -c:a mp2", true, false},
    {"Wmv", "clip.wmv", "-c:v wmv2 -c:a wmav2", true, false},
    {"Flv", "clip.flv", "-c:v flv1 -c:a libmp3lame", true, false},
    {"Flac", "sound.flac", "-vn -c:a flac", false, true},
    {"Wav", "sound.wav", "-vn -c:a pcm_s16le", false, true},
};

class MediaRoute : public AviFileTest, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(MediaRoute, ServesWhatFfmpegDecodes) {
  const ContainerCase& c = GetParam();
  const std::string path = PathOf(c.file);
  ASSERT_TRUE(
      ffmpeg_cli::Run("-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -f lavfi "
                      "-i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 " +
                      std::string(c.options) + " '" + path + "'"));
  PAVIFILE file = Open(path);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(AVIFileInputFile(file, 0), nullptr);
  EXPECT_EQ(std::string(AVIFileInputFile(file, 0)), path);
  if (c.video) {
    PAVISTREAM video = Stream(file, streamtypeVIDEO);
    ASSERT_NE(video, nullptr);
    const AVISTREAMINFOA info = InfoOf(video);
    EXPECT_EQ(info.dwRate, 25 * info.dwScale);
    EXPECT_EQ(AVIStreamLength(video), 25);
    ExpectFramesAsFfmpegDecodes(video, path, c.comparedAs);
  }
  PAVISTREAM audio = Stream(file, streamtypeAUDIO);
  ASSERT_NE(audio, nullptr);
  if (c.exactAudio)
    ExpectAudioAsFfmpegDecodes(audio, path);
}

INSTANTIATE_TEST_SUITE_P(FfmpegCli, MediaRoute, ::testing::ValuesIn(kContainers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vfw_test
