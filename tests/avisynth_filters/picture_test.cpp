// The filters that change pictures: resizer taps and results, Crop, the colour conversions,
// the flips and the fades, checked on their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/avisynth/filters/resize_kernel.h"
#include "tests/avisynth_filters/script_eval.h"

namespace avs_filters_test {
namespace {

// The first `n` weights of output pixel i (all of them when n is 0).
std::vector<int32_t> TapsOf(const avs::AxisTaps& taps, int i, int n = 0) {
  // The weights of all outputs lie in one array, `count` of them for each output, so output i
  // starts at i * count.
  auto first = taps.weights.begin() + i * taps.count;
  return {first, first + (n ? n : taps.count)};
}

// These checks read the weight tables directly, with no picture involved. Weights are fixed point
// with 1 << kShift standing for one; 2048 + 6144 + 6144 + 2048 = 16384 is that unit.
TEST(ResizeTaps, WidenWhenShrinkingAndFoldAtTheEdges) {
  // 8 -> 4 bilinear: the kernel spans two source pixels each way; weights 1/8 3/8 3/8 1/8.
  avs::AxisTaps half = avs::MakeAxisTaps(avs::BilinearKernel(), 8, 0, 8, 4);
  // Output 1 is centred at (1 + 0.5) * 2 - 0.5 = 2.5 in the source, so its four taps cover pixels
  // 1 to 4 and start at 1.
  EXPECT_EQ(half.first[1], 1);
  EXPECT_EQ(TapsOf(half, 1, 4), (std::vector<int32_t>{2048, 6144, 6144, 2048}));
  // The tap left of pixel 0 adds its weight to pixel 0.
  EXPECT_EQ(half.first[0], 0);
  // Output 0 is centred at 0.5, and its taps would start at pixel -1. That pixel's 2048 joins the
  // 6144 of pixel 0 to make 8192, and the remaining weights move up, which leaves a 0 at the end.
  EXPECT_EQ(TapsOf(half, 0, 4), (std::vector<int32_t>{8192, 6144, 2048, 0}));
  // Point sampling takes floor(offset + i * ratio), with no centring.
  avs::AxisTaps point = avs::MakeAxisTaps(avs::PointKernel(), 8, 1, 6, 3);
  // The window starts at 1 and is 6 wide for 3 outputs, a ratio of 2, which gives 1, 3 and 5.
  EXPECT_EQ(point.first, (std::vector<int>{1, 3, 5}));
  // Interpolating kernels at the same size and no shift give each pixel itself.
  for (const avs::ResizeKernel& k : {avs::LanczosKernel(3), avs::Spline16Kernel(),
                                     avs::Spline36Kernel(), avs::BilinearKernel()}) {
    avs::AxisTaps same = avs::MakeAxisTaps(k, 10, 0, 10, 10);
    for (int i = 0; i < 10; ++i) {
      std::vector<int32_t> w = TapsOf(same, i);
      // The weights are counted from the first source pixel used, so source pixel i is at index i
      // - first[i].
      EXPECT_EQ(w[i - same.first[i]], 1 << avs::AxisTaps::kShift) << i;
    }
  }
  // Every output's weights sum to one, also for a shifted source window.
  avs::AxisTaps window = avs::MakeAxisTaps(avs::BicubicKernel(0, 0.5), 20, 3.25, 11.5, 7);
  for (int i = 0; i < 7; ++i) {
    // Weights rounded one by one can miss the total by a few units. The sum has to be exact, or a
    // flat area would change its value on resizing; the fractional window makes such rounding
    // likely.
    std::vector<int32_t> w = TapsOf(window, i);
    int sum = 0;
    for (int32_t v : w)
      sum += v;
    EXPECT_EQ(sum, 1 << avs::AxisTaps::kShift);
  }
}

// On a flat picture a resize can only go wrong through its weights, its edges or its handling of
// each format, so the bytes must not change at all. The last two resizers keep one side of the
// 40x30 source, which exercises each axis by itself.
TEST(Resize, FlatPicturesStayFlatInEveryFormat) {
  const char* kResizers[] = {"PointResize(w, h)",     "BilinearResize(w, h)",
                             "BicubicResize(w, h)",   "BicubicResize(w, h, 0, 0.75)",
                             "LanczosResize(w, h)",   "LanczosResize(w, h, taps=5)",
                             "Lanczos4Resize(w, h)",  "Spline16Resize(w, h)",
                             "Spline36Resize(w, h)",  "BilinearResize(w, h, 3, 2, -5, -7)",
                             "BilinearResize(40, h)", "BicubicResize(w, 30)"};
  const char* kTypes[] = {"RGB24", "RGB32", "YUY2", "YV12"};
  for (const char* type : kTypes) {
    std::string source =
        std::string("BlankClip(width=40, height=30, pixel_type=\"") + type + "\", color=$3C7AB4)\n";
    // The reference goes through the same final PointResize(24, 18) as the results, so frames of
    // equal size are compared whatever size the tested resizer made.
    std::vector<uint8_t> before = FrameBytes(*Eval(source + "PointResize(24, 18)").clip, 0);
    for (const char* resize : kResizers) {
      for (const char* size : {"w = 24\nh = 18\n", "w = 64\nh = 50\n"}) {
        // The source line becomes the implicit `last` clip, which the assignments to w and h leave
        // alone, so the resizer call can follow without naming its input.
        std::string script = source + size + resize + "\nPointResize(24, 18)";
        EXPECT_EQ(FrameBytes(*Eval(script).clip, 0), before) << type << " " << resize << size;
      }
    }
  }
}

// Bars have sharp edges, so a resize to the same size that blurred or shifted the picture would
// change some bytes. The real resize after it must alter only the dimensions and keep the frame
// and audio sample counts.
TEST(Resize, KeepsSizeAndPicturesWhenNothingChanges) {
  Evaluated bars = Eval("ColorBars(width=64, height=48)");
  Evaluated same = Eval("ColorBars(width=64, height=48).Spline36Resize(64, 48)");
  EXPECT_EQ(FrameBytes(*same.clip, 0), FrameBytes(*bars.clip, 0));
  Evaluated shrunk = Eval("ColorBars(width=64, height=48).BicubicResize(32, 20)");
  EXPECT_EQ(shrunk.vi().width, 32);
  EXPECT_EQ(shrunk.vi().height, 20);
  EXPECT_EQ(shrunk.vi().num_frames, bars.vi().num_frames);
  EXPECT_EQ(shrunk.vi().num_audio_samples, bars.vi().num_audio_samples);
}

// Bytes of a rectangle of a packed frame or of one plane.
std::vector<uint8_t> Rect(const avs::VideoFrame& f, int plane, int x0, int y0, int bytes,
                          int rows) {
  // x0 and bytes count bytes while y0 and rows count lines, so callers multiply by the pixel size
  // first. Copying line by line leaves out the padding between the row's end and the pitch.
  std::vector<uint8_t> out;
  for (int y = y0; y < y0 + rows; ++y) {
    const uint8_t* row = f.Data(plane) + static_cast<size_t>(y) * f.Pitch(plane) + x0;
    out.insert(out.end(), row, row + bytes);
  }
  return out;
}

// A height of -10 counts from the bottom edge: 48 - 6 - 10 = 32 rows remain, whereas the positive
// 24 is the width itself. Offsets 18 and 6 are even, as shared chroma samples need.
TEST(Crop, TakesTheRectangleOfEveryPlane) {
  for (const char* type : {"RGB32", "RGB24", "YUY2", "YV12"}) {
    std::string bars = std::string("ColorBars(width=64, height=48, pixel_type=\"") + type + "\")";
    Evaluated whole = Eval(bars);
    Evaluated part = Eval(bars + ".Crop(18, 6, 24, -10)");
    ASSERT_EQ(part.vi().width, 24);
    ASSERT_EQ(part.vi().height, 32);
    avs::PVideoFrame src = whole.clip->GetFrame(0);
    avs::PVideoFrame out = part.clip->GetFrame(0);
    for (int p = 0; p < out->PlaneCount(); ++p) {
      // Chroma planes are smaller than luma, so the crop's corner is scaled for them: in YV12 it
      // is at 18 >> 1 = 9 and 6 >> 1 = 3. Plane 0 is not shifted but may have several bytes per
      // pixel, so its x is multiplied instead.
      int sx = p == 0 ? 0 : avs::ChromaShiftX(part.vi().pixel_type);
      int sy = p == 0 ? 0 : avs::ChromaShiftY(part.vi().pixel_type);
      int bpp = p == 0 ? avs::BytesPerPixel(part.vi().pixel_type) : 1;
      EXPECT_EQ(Rect(*out, p, 0, 0, out->RowSize(p), out->PlaneHeight(p)),
                Rect(*src, p, (18 >> sx) * bpp, 6 >> sy, out->RowSize(p), out->PlaneHeight(p)))
          << type << " plane " << p;
    }
  }
}

struct ColorCase {
  const char* script;
  std::vector<uint8_t> first_bytes;  // Y U V for YV12 (first pixel of each plane), else packed
};

TEST(Convert, KnownColoursGiveTheMatrixValues) {
  // With the default matrix red has luma 16 + 65.5 = 81.5, stored as 81; PC.601 gives 0.299 * 255
  // = 76. That lost fraction is why red through YV12 returns as 254 and not 255.
  const ColorCase rows[] = {
      {"BlankClip(color=$FFFFFF).ConvertToYV12()", {235, 128, 128}},
      {"BlankClip(color=$000000).ConvertToYV12()", {16, 128, 128}},
      {"BlankClip(color=$FF0000).ConvertToYV12()", {81, 90, 240}},
      {"BlankClip(color=$FF0000).ConvertToYV12(matrix=\"Rec709\")", {63, 102, 240}},
      {"BlankClip(color=$FF0000).ConvertToYV12(matrix=\"PC.601\")", {76, 85, 255}},
      {"BlankClip(color=$00FF00).ConvertToYUY2()", {145, 54, 145, 34}},
      {"BlankClip(color=$FF0000).ConvertToYV12().ConvertToRGB32()", {0, 0, 254, 255}},
      {"BlankClip(color=$336699).ConvertToRGB24()", {0x99, 0x66, 0x33, 0x99}},
      {"BlankClip(color=$336699, pixel_type=\"RGB24\").ConvertToRGB32()", {0x99, 0x66, 0x33, 255}},
  };
  for (const ColorCase& row : rows) {
    Evaluated e = Eval(row.script);
    avs::PVideoFrame f = e.clip->GetFrame(0);
    std::vector<uint8_t> got;
    if (e.vi().pixel_type == avs::PixelType::kYV12) {
      // A YV12 colour is spread over three planes, so one byte is taken from each.
      got = {f->Data(0)[0], f->Data(1)[0], f->Data(2)[0]};
    } else {
      // For packed formats as many bytes are compared as the row lists, so a row may run into the
      // next pixel, as the RGB24 one does.
      got.assign(f->Data(0), f->Data(0) + row.first_bytes.size());
    }
    EXPECT_EQ(got, row.first_bytes) << row.script;
  }
}

TEST(Convert, RoundTripsKeepThePicture) {
  // Bars are flat areas: away from their edges a YUV round trip returns the RGB values closely.
  Evaluated rgb = Eval("ColorBars(width=64, height=48)");
  for (const char* via : {"ConvertToYV12()", "ConvertToYUY2()", "ConvertToYV24()",
                          "ConvertToYV12(interlaced=true)", "ConvertToYV16().ConvertToYV12()"}) {
    Evaluated back =
        Eval(std::string("ColorBars(width=64, height=48).") + via + ".ConvertToRGB32()");
    avs::PVideoFrame a = rgb.clip->GetFrame(0);
    avs::PVideoFrame b = back.clip->GetFrame(0);
    // The steps land on x 4, 13, 22 and so on up to 58, one sample in each of the seven bars,
    // which are about 9 pixels wide, and away from the edges where chroma is mixed.
    for (int x = 4; x < 64; x += 9) {
      for (int c = 0; c < 3; ++c) {
        // Only blue, green and red are compared, on row 2. A difference of up to 3 allows for
        // rounding in both directions of the conversion.
        EXPECT_LE(std::abs(a->Data(0)[2 * a->Pitch(0) + 4 * x + c] -
                           b->Data(0)[2 * b->Pitch(0) + 4 * x + c]),
                  3)
            << via << " x " << x;
      }
    }
  }
  // YUV to YUV only resamples the chroma: flat colours come back exactly.
  std::string flat = "BlankClip(width=32, height=16, pixel_type=\"YV12\", color=$4080C0)";
  EXPECT_EQ(FrameBytes(*Eval(flat + ".ConvertToYUY2().ConvertToYV12()").clip, 0),
            FrameBytes(*Eval(flat).clip, 0));
  // ConvertToRGB leaves a clip that is already RGB in its own layout, and only YUV input becomes
  // RGB32.
  EXPECT_EQ(Eval("BlankClip(pixel_type=\"RGB24\").ConvertToRGB()").vi().pixel_type,
            avs::PixelType::kRGB24);
  EXPECT_EQ(Eval("BlankClip(pixel_type=\"YV12\").ConvertToRGB()").vi().pixel_type,
            avs::PixelType::kRGB32);
}

TEST(Flip, MirrorsRowsAndColumns) {
  for (const char* type : {"RGB32", "RGB24", "YUY2", "YV12"}) {
    std::string bars = std::string("ColorBars(width=64, height=48, pixel_type=\"") + type + "\")";
    Evaluated plain = Eval(bars);
    // Cropping 8 rows off the bottom leaves 40, so the flipped picture starts with row 39 of the
    // uncropped source.
    Evaluated v = Eval(bars + ".Crop(0, 0, 0, -8).FlipVertical()");
    Evaluated h = Eval(bars + ".FlipHorizontal()");
    Evaluated twice = Eval(bars + ".FlipHorizontal().FlipHorizontal()");
    EXPECT_EQ(FrameBytes(*twice.clip, 0), FrameBytes(*plain.clip, 0)) << type;
    avs::PVideoFrame src = plain.clip->GetFrame(0);
    avs::PVideoFrame fv = v.clip->GetFrame(0);
    // The bottom rows of the bars differ from the top ones: row 0 of the flip is row 39.
    EXPECT_EQ(Rect(*fv, 0, 0, 0, fv->RowSize(0), 1), Rect(*src, 0, 0, 39, src->RowSize(0), 1))
        << type;
    avs::PVideoFrame fh = h.clip->GetFrame(0);
    // An RGB32 pixel is four bytes of its own, so the first one must equal pixel 63 of the source.
    // For the other formats the horizontal flip is checked by the double flip alone, which must
    // restore all bytes.
    if (std::string(type) == "RGB32") {
      EXPECT_EQ(Rect(*fh, 0, 0, 0, 4, 1), Rect(*src, 0, 63 * 4, 0, 4, 1));
    }
  }
}

TEST(Fades, BlendTowardsTheColourAndAddFrames) {
  // A fade over n frames moves in n + 1 steps, so FadeOut(4) drops by 255 / 5 = 51 a frame and
  // FadeIO(2) moves by 255 / 3 = 85. FadeOut0, FadeOut and FadeOut2 end with none, one and two
  // frames of pure colour, giving 10, 11 and 12 frames. Dissolve overlaps the clips by 4: 10 + 10
  // - 4 = 16.
  struct Row {
    const char* script;
    std::vector<int> blue;  // first byte of each frame
  } rows[] = {
      {"FadeOut(4)", {255, 255, 255, 255, 255, 255, 204, 153, 102, 51, 0}},
      {"FadeIn(4)", {0, 51, 102, 153, 204, 255, 255, 255, 255, 255, 255}},
      {"FadeOut0(4)", {255, 255, 255, 255, 255, 255, 204, 153, 102, 51}},
      {"FadeOut2(4)", {255, 255, 255, 255, 255, 255, 204, 153, 102, 51, 0, 0}},
      {"FadeIO(2)", {0, 85, 170, 255, 255, 255, 255, 255, 255, 170, 85, 0}},
      {"FadeOut(2, color=$0000FF)", {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"Dissolve(BlankClip(last, color=0), 4)",
       {255, 255, 255, 255, 255, 255, 204, 153, 102, 51, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    Evaluated e =
        Eval(std::string("BlankClip(length=10, width=8, height=8, color=$FFFFFF)\n") + row.script);
    std::vector<int> blue;
    // The loop runs over the clip's own frame count, so a fade that adds too many or too few
    // frames fails too.
    for (int i = 0; i < e.vi().num_frames; ++i)
      blue.push_back(FrameBytes(*e.clip, i)[0]);
    EXPECT_EQ(blue, row.blue) << row.script;
  }
  // The audio runs to the colour clip's end: S(Na - n) + S(n + 1).
  Evaluated audio = Eval("BlankClip(length=10, fps=24, audio_rate=44100).FadeOut(4)");
  // Six frames at 24 fps hold 6 * 1837.5 = 11025 samples, and the five frames of the colour clip
  // hold 9187.5, cut to 9187. Each part is rounded by itself before they are added.
  EXPECT_EQ(audio.vi().num_audio_samples, 11025 + 9187);
  Evaluated yuv = Eval("BlankClip(length=4, pixel_type=\"YV12\", color=$FFFFFF).FadeIn0(3)");
  avs::PVideoFrame first = yuv.clip->GetFrame(0);
  // The first of three faded frames is three parts black (luma 16) and one part white (235). The +
  // 2 rounds to nearest: 285 / 4 gives 71, where 283 / 4 would give 70.
  EXPECT_EQ(first->Data(0)[0], (3 * 16 + 235 + 2) / 4);
}

}  // namespace
}  // namespace avs_filters_test
