// Levels, ColorYUV, Tweak, Greyscale, Invert, Limiter and RGBAdjust, checked on the bytes of
// one-colour frames worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/avisynth_filters/core_helpers.h"

namespace avs_filters_test {
namespace {

struct Case {
  std::string script;
  std::vector<int> planes;  // Y, U, V (or the one plane of Y8 / packed RGB)
};

void ExpectFlat(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(Flat(c.script), c.planes) << c.script;
}

TEST(Levels, TransferOnLumaAndLinearChroma) {
  const std::string yv24 = Solid("YV24", 0x7EC850);  // Y 126, U 200, V 80
  ExpectFlat({
      // 16..235 stretched to 0..255: (126 - 16) / 219 * 255 = 128.08.
      {yv24 + ".Levels(16, 1, 235, 0, 255, coring=false)", {128, 212, 72}},
      {yv24 + ".Levels(0, 1, 255, 0, 255, coring=false)", {126, 200, 80}},
      // Gamma 2 on luma only: 255 * (126/255)^0.5 = 179.25; chroma scales by 127/255.
      {yv24 + ".Levels(0, 2.0, 255, 0, 127, coring=false)", {89, 164, 104}},
      // Reversed output range: a negative, chroma mirrored about 128.
      {yv24 + ".Levels(0, 1, 255, 255, 0, coring=false)", {129, 56, 176}},
      // Coring: luma 0 is taken as 16, i.e. black, then squeezed back: 16 * 219 / 255 + 16 = 29.7.
      {Solid("YV24", 0x008080) + ".Levels(0, 1, 255, 16, 235)", {30, 128, 128}},
      {Solid("Y8", 0x7E8080) + ".Levels(16, 1, 235, 0, 255, coring=false)", {128}},
  });
  // RGB: every channel through the same transfer; alpha untouched.
  EXPECT_EQ(Bytes(Solid("RGB32", 0x80402010, 1, 1) + ".Levels(0, 1, 255, 255, 0)"),
            (std::vector<uint8_t>{0xEF, 0xDF, 0xBF, 0x80}));
  EXPECT_EQ(ErrorOf(yv24 + ".Levels(50, 1, 50, 0, 255)"),
            "Levels: input_low and input_high must differ");
}

TEST(ColorYuv, AdjustmentsLevelsAndCoring) {
  const std::string yv12 = Solid("YV12", 0x649678);  // Y 100, U 150, V 120
  ExpectFlat({
      {yv12 + ".ColorYUV(off_y=10)", {110, 150, 120}},
      {yv12 + ".ColorYUV(gain_y=256)", {200, 150, 120}},
      {yv12 + ".ColorYUV(cont_u=256, cont_v=-128)", {100, 172, 124}},
      {yv12 + ".ColorYUV(off_u=-20, off_v=5)", {100, 130, 125}},
      // Gamma (luma only): g = 2, 255 * (100/255)^0.5 = 159.7.
      {yv12 + ".ColorYUV(gamma_y=256, gamma_u=256)", {160, 150, 120}},
      // Declared TV range: 16 + 219 * (84/219)^0.5 = 151.6.
      {yv12 + ".ColorYUV(gamma_y=256, levels=\"TV\")", {152, 150, 120}},
      {yv12 + ".ColorYUV(off_y=200, opt=\"coring\")", {235, 150, 120}},
      {yv12 + ".ColorYUV(off_y=200)", {255, 150, 120}},
      // V 16: (16 - 128) * 255 / 224 + 128 = 0.5, which rounds up.
      {Solid("YV12", 0x10F010) + ".ColorYUV(levels=\"TV->PC\")", {0, 255, 1}},
      {Solid("YV12", 0xFF8000) + ".ColorYUV(levels=\"PC->TV\")", {235, 128, 16}},
      {Solid("YV12", 0xFF8000) + ".ColorYUV(levels=\"pc->tv.y\")", {235, 128, 0}},
      // Positional order: gain_y, off_y, gamma_y, cont_y, gain_u, off_u.
      {yv12 + ".ColorYUV(0, 5, 0, 0, 0, 3)", {105, 153, 120}},
      // autowhite pulls the chroma averages to 128.
      {yv12 + ".ColorYUV(autowhite=true)", {100, 128, 128}},
  });
  Evaluated chart = Eval(Solid("YV12", 0x649678, 4, 2, 10) + ".ColorYUV(showyuv=true)");
  EXPECT_EQ(chart.vi().width, 448);
  EXPECT_EQ(chart.vi().height, 448);
  EXPECT_EQ(chart.vi().pixel_type, avs::PixelType::kYV12);
  std::vector<uint8_t> frame5 = FrameBytes(*chart.clip, 5);
  EXPECT_EQ(frame5[0], 21);
  EXPECT_EQ(frame5[448 * 448 + 3], 19);                    // U grows to the right
  EXPECT_EQ(frame5[448 * 448 + 224 * 224 + 224 * 2], 18);  // V grows downwards
  EXPECT_EQ(ErrorOf(yv12 + ".ColorYUV(levels=\"bogus\")"), "ColorYUV: invalid parameter : levels");
  EXPECT_EQ(ErrorOf(Solid("RGB32", 0) + ".ColorYUV(off_y=1)"), "ColorYUV: RGB32 not supported");
}

TEST(ColorYuv, ConditionalGlobalsOverrideTheArguments) {
  const std::string script = Solid("Y8", 0x648080, 4, 2, 3) +
                             ".ColorYUV(off_y=1, conditional=true)\n"
                             "global coloryuv_bright_y = 50\nlast";
  EXPECT_EQ(Flat(script, 1), (std::vector<int>{150}));
}

// autogain maps each frame's loose luma range to 16-235: y' = (y - lo) * 219 / (hi - lo) + 16,
// where lo and hi skip the darkest and brightest 1/256 of the samples.
TEST(ColorYuv, AutogainStretchesEachFramesLooseRange) {
  // 512 samples, so 2 may be skipped at each end: the two 0s and the two 255s.
  const std::string frame0 = "StackHorizontal(" + Solid("Y8", 0x008080, 2, 1) + ", " +
                             Solid("Y8", 0x328080, 254, 1) + ", " + Solid("Y8", 0x968080, 254, 1) +
                             ", " + Solid("Y8", 0xFF8080, 2, 1) + ")";
  const std::string frame1 = "StackHorizontal(" + Solid("Y8", 0x648080, 256, 1) + ", " +
                             Solid("Y8", 0xC88080, 256, 1) + ")";
  auto row = [](std::vector<std::pair<int, int>> runs) {
    std::vector<uint8_t> out;
    for (auto [value, count] : runs)
      out.insert(out.end(), size_t(count), static_cast<uint8_t>(value));
    return out;
  };
  // Frame 0: lo 50, hi 150, scale 2.19; 0 and 255 fall outside and are clamped.
  // Frame 1: lo 100, hi 200.
  Evaluated e = Eval(frame0 + " ++ " + frame1 + "\nColorYUV(autogain=true)");
  EXPECT_EQ(FrameBytes(*e.clip, 0), row({{0, 2}, {16, 254}, {235, 254}, {255, 2}}));
  EXPECT_EQ(FrameBytes(*e.clip, 1), row({{16, 256}, {235, 256}}));
  // A middle sample: 100 in the 50-150 range goes to 16 + 50 * 2.19 = 125.5.
  const std::string three = "StackHorizontal(" + Solid("Y8", 0x328080, 1, 1) + ", " +
                            Solid("Y8", 0x648080, 1, 1) + ", " + Solid("Y8", 0x968080, 1, 1) + ")";
  EXPECT_EQ(Bytes(three + ".ColorYUV(autogain=true)"), (std::vector<uint8_t>{16, 126, 235}));
}

TEST(Tweak, LumaAndHueSaturation) {
  const std::string c = Solid("YV24", 0x649480);  // Y 100, u = +20, v = 0
  ExpectFlat({
      {c + ".Tweak(bright=10)", {110, 148, 128}},
      {c + ".Tweak(cont=2.0)", {184, 148, 128}},
      {c + ".Tweak(sat=0)", {100, 128, 128}},
      {c + ".Tweak(sat=2)", {100, 168, 128}},
      // +90 degrees turns blue (u) into red (v).
      {c + ".Tweak(hue=90)", {100, 128, 148}},
      {c + ".Tweak(bright=200)", {235, 148, 128}},
      {c + ".Tweak(bright=200, coring=false)", {255, 148, 128}},
      // The pixel's hue is 0 (blue): outside 80..100 it keeps its colour, inside 350..10 not.
      {c + ".Tweak(sat=0, startHue=80, endHue=100)", {100, 148, 128}},
      {c + ".Tweak(sat=0, startHue=350, endHue=10, interp=0)", {100, 128, 128}},
      // Saturation 20 units is 16.8 %: a 20..150 % range leaves it alone.
      {c + ".Tweak(sat=0, minSat=20, interp=0)", {100, 148, 128}},
  });
  EXPECT_EQ(ErrorOf(c + ".Tweak(hue=200)"), "Tweak: Hue must be between -180 and 180");
  EXPECT_EQ(ErrorOf(Solid("RGB24", 0) + ".Tweak()"), "Tweak: RGB24 not supported");
}

TEST(GreyAndChannels, GreyscaleInvertLimiterRgbAdjust) {
  ExpectFlat({
      {Solid("YV12", 0x649678) + ".Greyscale()", {100, 128, 128}},
      {Solid("YUY2", 0x649678) + ".Grayscale()", {-1}},
  });
  // Red: Rec601 .299 * 255 = 76.2, Rec709 54.2, Average 85; alpha kept.
  const std::string red = Solid("RGB32", 0x7FFF0000, 1, 1);
  EXPECT_EQ(Bytes(red + ".Greyscale()"), (std::vector<uint8_t>{76, 76, 76, 0x7F}));
  EXPECT_EQ(Bytes(red + ".Greyscale(\"Rec709\")"), (std::vector<uint8_t>{54, 54, 54, 0x7F}));
  EXPECT_EQ(Bytes(red + ".Greyscale(matrix=\"average\")"),
            (std::vector<uint8_t>{85, 85, 85, 0x7F}));
  EXPECT_EQ(Bytes(Solid("YUY2", 0x649678, 2, 1) + ".Greyscale()"),
            (std::vector<uint8_t>{100, 128, 100, 128}));
  const std::string rgb = Solid("RGB32", 0x40102030, 1, 1);  // B 0x30, G 0x20, R 0x10, A 0x40
  EXPECT_EQ(Bytes(rgb + ".Invert()"), (std::vector<uint8_t>{0xCF, 0xDF, 0xEF, 0xBF}));
  EXPECT_EQ(Bytes(rgb + ".Invert(\"r\")"), (std::vector<uint8_t>{0x30, 0x20, 0xEF, 0x40}));
  EXPECT_EQ(Flat(Solid("YV12", 0x649678) + ".Invert(\"U\")"), (std::vector<int>{100, 105, 120}));
  ExpectFlat({
      {Solid("YV24", 0x00FF80) + ".Limiter()", {16, 240, 128}},
      {Solid("YV24", 0xFA0080) + ".Limiter(max_luma=200, min_chroma=30)", {200, 30, 128}},
  });
  // show paints what would be clamped: red below the luma range, green above, yellow chroma.
  ExpectFlat({
      {Solid("YV24", 0x0A8080) + ".Limiter(show=\"luma\")", {81, 90, 240}},
      {Solid("YV24", 0xF08080) + ".Limiter(show=\"luma\")", {145, 54, 34}},
      {Solid("YV24", 0x64F880) + ".Limiter(show=\"chroma\")", {210, 16, 146}},
      {Solid("YV24", 0x649678) + ".Limiter(show=\"luma_grey\")", {100, 128, 128}},
      {Solid("YV24", 0x649678) + ".Limiter(show=\"chroma\")", {100, 150, 120}},
  });
  EXPECT_EQ(ErrorOf(Solid("YV16", 0) + ".Limiter(show=\"luma\")"),
            "Limiter: show needs YUY2, YV12 or YV24");
  EXPECT_EQ(Bytes(rgb + ".RGBAdjust(r=2, g=1, b=1, a=1, bb=-16)"),
            (std::vector<uint8_t>{0x20, 0x20, 0x20, 0x40}));
  // Gamma 2 on blue: 255 * (48/255)^0.5 = 110.6.
  EXPECT_EQ(Bytes(rgb + ".RGBAdjust(bg=2.0)")[0], 111);
}

// dither replaces rounding by the 4x4 ordered pattern: a sample rounds up where its fraction
// reaches the cell's threshold (k + 0.5)/16, k from rows {0 8 2 10} {12 4 14 6} {3 11 1 9}
// {15 7 13 5}. A flat fraction of 0.5 rounds up on k >= 8, one of 0.302 on k >= 11.
TEST(Dither, OrderedPatternReplacesRounding) {
  const std::vector<int> half_up = {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0};
  const std::vector<int> k11_up = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0};
  auto plane = [](int base, const std::vector<int>& up) {
    std::vector<uint8_t> out;
    for (int u : up)
      out.push_back(static_cast<uint8_t>(base + u));
    return out;
  };
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<int> all_but_first(16, 1);
  all_but_first[0] = 0;
  const std::vector<uint8_t> flat128(16, 128);
  struct DitherCase {
    std::string script;
    std::vector<uint8_t> bytes;
  };
  const DitherCase cases[] = {
      // 101 * 127/255 = 50.302; without dither every sample is 50.
      {Solid("Y8", 0x658080, 4, 4) + ".Levels(0, 1, 255, 0, 127, coring=false, dither=true)",
       plane(50, k11_up)},
      {Solid("Y8", 0x658080, 4, 4) + ".Levels(0, 1, 255, 0, 127, coring=false)",
       std::vector<uint8_t>(16, 50)},
      // Chroma: (150 - 128) * 127/255 + 128 = 138.957, which every cell but k = 0 takes up.
      {Solid("YV24", 0x659680, 4, 4) + ".Levels(0, 1, 255, 0, 127, coring=false, dither=true)",
       join(join(plane(50, k11_up), plane(138, all_but_first)), flat128)},
      // Tweak: luma 100 + 0.5; U 128 + 0.5 * 23 = 139.5.
      {Solid("YV24", 0x649780, 4, 4) + ".Tweak(bright=0.5, sat=0.5, dither=true)",
       join(join(plane(100, half_up), plane(139, half_up)), flat128)},
      {Solid("YV24", 0x649780, 4, 4) + ".Tweak(bright=0.5, sat=0.5)",
       join(join(std::vector<uint8_t>(16, 101), std::vector<uint8_t>(16, 140)), flat128)},
      // RGBAdjust, one row of B G R A: red 101 * 0.5 = 50.5 on cells 0 8 2 10.
      {Solid("RGB32", 0xFF650000, 4, 1) + ".RGBAdjust(r=0.5, dither=true)",
       {0, 0, 50, 255, 0, 0, 51, 255, 0, 0, 50, 255, 0, 0, 51, 255}},
  };
  for (const DitherCase& c : cases)
    EXPECT_EQ(Bytes(c.script), c.bytes) << c.script;
}

}  // namespace
}  // namespace avs_filters_test
