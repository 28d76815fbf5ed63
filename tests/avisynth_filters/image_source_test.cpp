// ImageSource / ImageReader: pictures of several file formats written for the test by FFmpeg's
// encoders, numbered sequences with printf templates, stills, and the errors.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/avisynth_filters/core_helpers.h"
#include "tests/support/media_fixture.h"

namespace avs_filters_test {
namespace {

// Encodes one picture of w x h whose pixel (x, y) is rgb(x, y) (0xRRGGBB) with `codec` in
// `format` and writes the packet as the file.
template <class Rgb>
void WritePicture(const std::string& path, AVCodecID codec_id, AVPixelFormat format, int w, int h,
                  Rgb rgb) {
  const AVCodec* codec = avcodec_find_encoder(codec_id);
  ASSERT_NE(codec, nullptr);
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
      avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  ctx->width = w;
  ctx->height = h;
  ctx->pix_fmt = format;
  ctx->time_base = {1, 25};
  ctx->color_range = AVCOL_RANGE_JPEG;
  ASSERT_GE(avcodec_open2(ctx.get(), codec, nullptr), 0);
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                     [](AVFrame* f) { av_frame_free(&f); });
  frame->width = w;
  frame->height = h;
  frame->format = format;
  ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned c = rgb(x, y);
      const uint8_t r = c >> 16, g = c >> 8, b = c;
      uint8_t* row = frame->data[0] + y * frame->linesize[0];
      if (format == AV_PIX_FMT_RGB24) {
        row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
      } else if (format == AV_PIX_FMT_BGR24) {
        row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
      } else if (format == AV_PIX_FMT_RGBA) {
        row[4 * x] = r, row[4 * x + 1] = g, row[4 * x + 2] = b, row[4 * x + 3] = 0x80;
      } else {  // GRAY8, or the luma of YUV with neutral chroma
        row[x] = g;
        for (int p = 1; p < 3 && frame->data[p] != nullptr; ++p)
          frame->data[p][y * frame->linesize[p] + x] = 128;
      }
    }
  }
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                        [](AVPacket* p) { av_packet_free(&p); });
  ASSERT_GE(avcodec_send_frame(ctx.get(), frame.get()), 0);
  ASSERT_GE(avcodec_send_frame(ctx.get(), nullptr), 0);
  ASSERT_GE(avcodec_receive_packet(ctx.get(), packet.get()), 0);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(packet->data), packet->size);
}

unsigned Pattern(int x, int y) {
  return (x * 40) << 16 | (y * 60) << 8 | 0x30;
}

TEST(ImageSource, ReadsEachFormatTopRowFirst) {
  const std::string dir = TestDir("images");
  const struct {
    const char* file;
    AVCodecID codec;
    AVPixelFormat format;
  } kFormats[] = {
      {"a.png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24},
      {"a.bmp", AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24},
      {"a.tif", AV_CODEC_ID_TIFF, AV_PIX_FMT_RGB24},
      {"a.ppm", AV_CODEC_ID_PPM, AV_PIX_FMT_RGB24},
  };
  for (const auto& f : kFormats) {
    WritePicture(dir + f.file, f.codec, f.format, 3, 2, Pattern);
    Evaluated e = Eval(std::string("ImageSource(\"") + f.file + "\", end=4)", dir);
    EXPECT_EQ(e.vi().num_frames, 5) << f.file;
    EXPECT_EQ(e.vi().width, 3);
    EXPECT_EQ(e.vi().pixel_type, avs::PixelType::kRGB24);
    std::vector<uint8_t> bytes = FrameBytes(*e.clip, 3);
    // Row 1 (second from the top), pixel 2: R 80, G 60, B 0x30, stored B G R.
    EXPECT_EQ(bytes[9 + 6], 0x30) << f.file;
    EXPECT_EQ(bytes[9 + 7], 60) << f.file;
    EXPECT_EQ(bytes[9 + 8], 80) << f.file;
  }
  // JPEG is lossy: near the pattern.
  WritePicture(dir + "a.jpg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P, 16, 16,
               [](int, int) { return 0x808080u; });
  EXPECT_NEAR(Bytes("ImageReader(\"a.jpg\", 0, 0)", 0, dir)[0], 128, 3);
  // RGB32 keeps the picture's alpha; Y8 takes the grey of an RGB picture.
  WritePicture(dir + "alpha.png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGBA, 1, 1, Pattern);
  EXPECT_EQ(Bytes("ImageSource(\"alpha.png\", pixel_type=\"RGB32\")", 0, dir),
            (std::vector<uint8_t>{0x30, 0, 0, 0x80}));
  WritePicture(dir + "grey.png", AV_CODEC_ID_PNG, AV_PIX_FMT_GRAY8, 1, 1,
               [](int, int) { return 0x00C800u; });
  EXPECT_EQ(Bytes("ImageSource(\"grey.png\", pixel_type=\"Y8\")", 0, dir),
            (std::vector<uint8_t>{200}));
}

TEST(ImageSource, NumberedSequencesAndTheirGaps) {
  const std::string dir = TestDir("sequence");
  for (int i : {1, 2, 4})
    WritePicture(dir + "shot" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + ".png",
                 AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, 2, 2, [i](int, int) { return 0x0A0A0Au * i; });
  Evaluated e = Eval("ImageSource(\"SHOT%03d.PNG\", start=1, end=5, fps=29.97)", dir);
  EXPECT_EQ(e.vi().num_frames, 5);
  EXPECT_EQ(e.vi().fps_numerator, 2997u);
  EXPECT_EQ(e.vi().fps_denominator, 100u);
  std::vector<int> firsts;
  for (int n = 0; n < 5; ++n)
    firsts.push_back(FrameBytes(*e.clip, n)[0]);
  // Frames 3 and 5 have no file: black.
  EXPECT_EQ(firsts, (std::vector<int>{10, 20, 0, 40, 0}));
  // The Windows way of writing the same template, from the folder above.
  EXPECT_EQ(Eval("ImageReader(\"sequence\\shot%03d.png\", 2, 2)", TestDir("")).vi().num_frames, 1);
  // A still: 1001 frames at 24 fps by default.
  Evaluated still = Eval("ImageSource(\"shot001.png\")", dir);
  EXPECT_EQ(still.vi().num_frames, 1001);
  EXPECT_EQ(still.vi().fps_numerator, 24u);
  EXPECT_EQ(FrameBytes(*still.clip, 1000)[0], 10);
  EXPECT_FALSE(still.vi().HasAudio());

  const struct {
    const char* script;
    const char* message;
  } kErrors[] = {
      {"ImageSource(\"shot%03d.png\", start=5, end=2)", "ImageReader: end must be >= start"},
      {"ImageSource(\"shot%s.png\")", nullptr},
      {"ImageSource(\"shot%d%d.png\")", nullptr},
      {"ImageSource(\"shot001.png\", pixel_type=\"YV12\")",
       "ImageReader: pixel_type must be \"RGB24\", \"RGB32\" or \"Y8\""},
  };
  for (const auto& c : kErrors) {
    std::string m = ErrorOf(c.script, dir);
    if (c.message)
      EXPECT_EQ(m, c.message) << c.script;
    else
      EXPECT_EQ(m.rfind("ImageReader: the file name may hold one", 0), 0u) << m;
  }
  // The first picture must exist; the error quotes the name as written.
  EXPECT_EQ(ErrorOf("ImageSource(\"shot%03d.png\", start=7)", dir),
            "ImageReader: \"" + dir +
                "shot007.png\": No such file or directory (the script names "
                "\"shot007.png\"; looked for " +
                dir + "shot007.png)");
  // info=true writes the file name into the picture.
  WritePicture(dir + "wide.png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, 96, 24,
               [](int, int) { return 0x204060u; });
  EXPECT_NE(Bytes("ImageSource(\"wide.png\", 0, 0, info=true)", 0, dir),
            Bytes("ImageSource(\"wide.png\", 0, 0)", 0, dir));
  std::ofstream(dir + "junk.png") << "not a picture";
  EXPECT_NE(ErrorOf("ImageSource(\"junk.png\")", dir).find("junk.png"), std::string::npos);
}

}  // namespace
}  // namespace avs_filters_test

namespace avs_filters_test {
namespace {

TEST(ImageSourceAnim, EveryPictureOfAnAnimatedGifAtItsOwnRate) {
  const std::string dir = TestDir("anim");
  vantrel_test::MediaSpec spec;
  spec.format = "gif";
  spec.video_codec = AV_CODEC_ID_GIF;
  spec.pixel_format = AV_PIX_FMT_RGB8;
  spec.width = 16;
  spec.height = 8;
  spec.frames = 6;
  spec.fps = {10, 1};
  vantrel_test::WriteMedia(dir + "Spin.GIF", spec);
  Evaluated e = Eval("ImageSourceAnim(\"spin.gif\")", dir);
  EXPECT_EQ(e.vi().num_frames, 6);
  EXPECT_EQ(e.vi().width, 16);
  EXPECT_EQ(e.vi().pixel_type, avs::PixelType::kRGB32);
  EXPECT_EQ(e.vi().fps_numerator, 10u);
  EXPECT_EQ(e.vi().fps_denominator, 1u);
  // The first picture is the one ImageSource reads; the pictures differ from each other.
  EXPECT_EQ(
      FrameBytes(*e.clip, 0),
      FrameBytes(*Eval("ImageSource(\"spin.gif\", 0, 0, pixel_type=\"RGB32\")", dir).clip, 0));
  EXPECT_NE(FrameBytes(*e.clip, 1), FrameBytes(*e.clip, 2));
  EXPECT_EQ(ErrorOf("ImageSourceAnim(\"spin.gif\", pixel_type=\"YV12\")", dir),
            "ImageSourceAnim: pixel_type must be \"RGB24\", \"RGB32\" or \"Y8\"");
}

}  // namespace
}  // namespace avs_filters_test
