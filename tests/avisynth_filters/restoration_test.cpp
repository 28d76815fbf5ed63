// Blur and Sharpen, the ReduceBy2 family, GeneralConvolution, TemporalSoften,
// FixBrokenChromaUpsampling, MaskHS and the extra resizers, on small hand-worked pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/avisynth_filters/core_helpers.h"

namespace avs_filters_test {
namespace {

TEST(Restoration, BlurSharpenAndReduce) {
  // An amount a gives the centre pixel a weight of 2^-a and splits the rest between its two
  // neighbours; an edge pixel stands in for its missing neighbour. Blur(1.0) is 1/4, 1/2, 1/4.
  // Sharpen(1.0) is -1/2, 2, -1/2: the centre gives 200 and the neighbours' -50 clamps to 0.
  // Blur(-1.0) gives 2*10 - 5 - 10 = 5 at the ramp's left end. The reduced rows weigh 1/4, 1/2,
  // 1/4 around pixels 0 and 2: 12.5 rounds to 13, then 30.
  const std::string spike = Line({0, 0, 100, 0, 0});
  const struct {
    std::string script;
    std::vector<uint8_t> bytes;
  } kCases[] = {
      {spike + ".Blur(1.0)", {0, 25, 50, 25, 0}},
      {spike + ".Blur(1.58)", {0, 33, 33, 33, 0}},
      {spike + ".Blur(0, 1.0)", {0, 0, 100, 0, 0}},  // one row: vertical changes nothing
      {spike + ".Sharpen(1.0)", {0, 0, 200, 0, 0}},
      {Line({0, 100, 0}, true) + ".Blur(0, 1)", {25, 50, 25}},
      {Line({10, 20, 30, 40}) + ".HorizontalReduceBy2()", {13, 30}},
      {Line({10, 20, 30, 40}, true) + ".VerticalReduceBy2()", {13, 30}},
      {Line({10, 20, 30, 40}) + ".Blur(-1.0)", {5, 20, 30, 45}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Bytes(c.script), c.bytes) << c.script;
  Evaluated both = Eval(Solid("YV12", 0x648C78, 8, 8) + ".ReduceBy2()");
  EXPECT_EQ(both.vi().width, 4);
  EXPECT_EQ(both.vi().height, 4);
  EXPECT_EQ(Flat(Solid("YV12", 0x648C78, 8, 8) + ".ReduceBy2()"),
            (std::vector<int>{100, 140, 120}));
  // Halving two rows would leave one, too few for YV12, whose chroma has one row for two of luma.
  EXPECT_NE(ErrorOf(Solid("YV12", 0, 4, 2) + ".ReduceBy2()"), "");
  // The upper limit is log2(3), where the centre and its neighbours all weigh 1/3.
  EXPECT_EQ(ErrorOf(spike + ".Blur(2.0)"), "Blur: amounts must be from -1.000000 to 1.584963");
}

TEST(Restoration, GeneralConvolutionTemporalSoftenAndChroma) {
  const std::string rgb = "StackHorizontal(" + Solid("RGB32", 0xFF000000, 1, 1) + ", " +
                          Solid("RGB32", 0xFF00005A, 1, 1) + ", " +
                          Solid("RGB32", 0xFF000000, 1, 1) + ")";  // blue 0, 90, 0
  EXPECT_EQ(Bytes(rgb + ".GeneralConvolution()"), Bytes(rgb));
  // The weighted sum is divided by the sum of the matrix: 90 / 3 = 30 in blue for all three
  // pixels. Alpha stays 255.
  EXPECT_EQ(Bytes(rgb + ".GeneralConvolution(matrix=\"0 0 0 1 1 1 0 0 0\")"),
            (std::vector<uint8_t>{30, 0, 0, 255, 30, 0, 0, 255, 30, 0, 0, 255}));
  // The first argument is a bias added to the colours but not to alpha: 0 becomes 10 and 90
  // becomes 100.
  EXPECT_EQ(Bytes(rgb + ".GeneralConvolution(10, \"0 0 0 0 1 0 0 0 0\")"),
            (std::vector<uint8_t>{10, 10, 10, 255, 100, 10, 10, 255, 10, 10, 10, 255}));
  EXPECT_EQ(ErrorOf(rgb + ".GeneralConvolution(matrix=\"1 2 3\")"),
            "GeneralConvolution: the matrix must have 9 or 25 numbers");

  // Frames 0, 10, 14: only neighbours within the threshold join the average.
  const std::string frames =
      Solid("Y8", 0x008080) + " + " + Solid("Y8", 0x0A8080) + " + " + Solid("Y8", 0x0E8080);
  Evaluated soft = Eval("(" + frames + ").TemporalSoften(1, 5, 5)");
  EXPECT_EQ(FrameBytes(*soft.clip, 0)[0], 0);
  // 10 and 14 average to 12. Frame 0 differs by 10, over the threshold of 5, and leaves the
  // divisor too: (10 + 10 + 14) / 3 would give 11.
  EXPECT_EQ(FrameBytes(*soft.clip, 1)[0], 12);
  EXPECT_EQ(FrameBytes(*soft.clip, 2)[0], 12);
  EXPECT_EQ(ErrorOf(Solid("RGB24", 0) + ".TemporalSoften(1, 5, 5)"),
            "TemporalSoften: RGB24 not supported");

  // Four YUY2 rows with U 10, 20, 30, 40: the middle two swap their chroma.
  std::string rows = Solid("YUY2", 0x100A80, 2, 1);
  for (unsigned u : {20u, 30u, 40u})
    rows = "StackVertical(" + rows + ", " + Solid("YUY2", 0x100080 | u << 8, 2, 1) + ")";
  std::vector<uint8_t> fixed = Bytes(rows + ".FixBrokenChromaUpsampling()");
  EXPECT_EQ((std::vector<int>{fixed[1], fixed[5], fixed[9], fixed[13]}),
            (std::vector<int>{10, 30, 20, 40}));

  const std::string blue = Solid("YV24", 0x649480);  // hue 0, saturation 20 units
  // A hue range whose start exceeds its end wraps through 0, so 350 to 10 takes in hue 0. Coring
  // lowers the selected value from 255 to 235.
  const struct {
    const char* args;
    int value;
  } kMasks[] = {{"startHue=350, endHue=10", 255},
                {"startHue=80, endHue=100", 0},
                {"startHue=350, endHue=10, coring=true", 235},
                {"minSat=20", 0},
                {"", 255}};
  for (const auto& m : kMasks) {
    Evaluated e = Eval(blue + ".MaskHS(" + m.args + ")");
    EXPECT_EQ(e.vi().pixel_type, avs::PixelType::kY8);
    EXPECT_EQ(Flat(blue + ".MaskHS(" + m.args + ")"), (std::vector<int>{m.value})) << m.args;
  }
}

TEST(Restoration, ExtraResizersKeepFlatPicturesFlat) {
  for (const char* resize :
       {"Spline64Resize(24, 18)", "BlackmanResize(24, 18)", "BlackmanResize(64, 50, taps=8)",
        "GaussResize(24, 18, p=60)", "SincResize(64, 50)", "SincResize(24, 18, taps=2)"}) {
    // The weights must sum to one at each output position, edges included, or a flat plane would
    // drift from its value when shrunk or enlarged.
    const std::string script = Solid("YV12", 0x648C78, 40, 30) + "." + resize;
    std::vector<int> planes = Flat(script);
    EXPECT_EQ(planes, (std::vector<int>{100, 140, 120})) << resize;
  }
  // Interpolating kernels give each pixel itself at the same size.
  const std::string ramp = Line({0, 40, 80, 120, 160, 200});
  EXPECT_EQ(Bytes(ramp + ".Spline64Resize(6, 1)"), Bytes(ramp));
  EXPECT_EQ(Bytes(ramp + ".BlackmanResize(6, 1)"), Bytes(ramp));
}

}  // namespace
}  // namespace avs_filters_test
