// Overlay, Layer, Mask, ColorKeyMask, Merge, Subtract, the channel filters, AddBorders,
// Letterbox, the stacks and the turns, checked on hand-worked bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/avisynth_filters/core_helpers.h"
#include "tests/avisynth_filters/script_eval.h"
#include "tests/support/avi_fixture_writer.h"

namespace avs_filters_test {
namespace {

// Base and overlay are flat, so one value per plane describes the whole result and each mode
// reduces to three numbers. The two colours sit on opposite sides of each other in U and V, which
// shows whether a mode treats chroma as signed around 128 or as plain bytes.
TEST(Overlay, EveryModeOnOneSample) {
  const std::string base = Solid("YV24", 0x648C78);  // Y 100, U 140, V 120
  const std::string over = Solid("YV24", 0x3C6E96);  // Y 60, U 110, V 150
  // Chroma is an offset from 128, so add gives U 140 + 110 - 128 = 122 and Subtract gives 140 -
  // 110 + 128 = 158. Lighten and Darken pick whole pixels by luma: V 120 is below 150, yet Lighten
  // keeps the base's 120 because Y 100 beats 60. HardLight's 47 fits 2 * 100 * 60 / 255 = 47.06.
  // Difference keeps its sign around 128, hence V 98 for 120 - 150.
  const struct {
    const char* mode;
    std::vector<int> planes;
  } kModes[] = {
      {"Blend", {60, 110, 150}},
      {"add", {160, 122, 142}},
      {"Subtract", {40, 158, 98}},
      // 100 * 60 / 255 = 23.5; chroma 128 + 12 * 60 / 255 = 130.8 and 128 - 8 * 60 / 255 = 126.1.
      {"Multiply", {24, 131, 126}},
      {"Chroma", {100, 110, 150}},
      {"Luma", {60, 140, 120}},
      {"Lighten", {100, 140, 120}},
      {"Darken", {60, 110, 150}},
      // 100 + 2 * (60 - 128) * 100 * 155 / 255^2 = 67.6.
      {"SoftLight", {68, 110, 150}},
      {"HardLight", {47, 110, 150}},
      {"Difference", {168, 158, 98}},
      {"Exclusion", {100 ^ 60, 140 ^ 110, 120 ^ 150}},
  };
  // The mode names are written in mixed case in the table, so the loop also requires that their
  // case does not matter.
  for (const auto& m : kModes) {
    std::string script = "Overlay(" + base + ", " + over + ", mode=\"" + m.mode + "\")";
    EXPECT_EQ(Flat(script), m.planes) << m.mode;
  }
  // Opacity is quantised to 1/256: w = 128/256, so 100 + (60 - 100) / 2.
  EXPECT_EQ(Flat("Overlay(" + base + ", " + over + ", opacity=0.5)"),
            (std::vector<int>{80, 125, 135}));
  // A grey mask of 51 (20 %) with full opacity: 100 - 40 * 0.2.
  EXPECT_EQ(Flat("Overlay(" + base + ", " + over + ", mask=" + Solid("Y8", 0x338080) + ")"),
            (std::vector<int>{92, 134, 126}));
  // An unknown mode has to be refused with this exact text; quietly falling back to a blend would
  // fail here.
  EXPECT_EQ(ErrorOf("Overlay(" + base + ", " + over + ", mode=\"bogus\")"),
            "Overlay: Invalid 'Mode' specified.");
}

TEST(Overlay, ConditionalOffsetsAndOwnChromaMasks) {
  // Four pixels in one row let the result show both where the one-pixel overlay landed and how
  // strongly it was mixed in.
  const std::string base = Solid("Y8", 0x0A8080, 4, 1, 3);
  const std::string over = Solid("Y8", 0xC88080, 1, 1);
  // The globals move and fade the overlay per frame, unless told to ignore them.
  const std::string moved = "Overlay(" + base + ", " + over +
                            ")\nglobal OL_x_offset = 2\n"
                            "global OL_opacity_offset = -0.5\nlast";
  // The offset of 2 moves the overlay to the third pixel, and 1 - 0.5 leaves half opacity: 10 +
  // (200 - 10) / 2 = 105. The script assigns the globals after calling Overlay, so the filter must
  // look them up when a frame is rendered, not when it is built.
  EXPECT_EQ(Bytes(moved), (std::vector<uint8_t>{10, 10, 105, 10}));
  // With the globals ignored the overlay stays at x 0 and at full strength, so the first pixel is
  // the plain 200.
  EXPECT_EQ(Bytes("Overlay(" + base + ", " + over +
                  ", ignore_conditional=true)\n"
                  "global OL_x_offset = 2\nlast"),
            (std::vector<uint8_t>{200, 10, 10, 10}));
  // greymask=false: U and V follow the mask's own chroma (here 0 and full).
  const std::string b = Solid("YV24", 0x648C78, 2, 2), o = Solid("YV24", 0x3C6E96, 2, 2);
  // The mask's Y is 255, U is 0 and V is 255, so luma and V come from the overlay (60 and 150)
  // while U keeps the base's 140. A grey mask would have let its luma drive all three planes and
  // given U 110.
  EXPECT_EQ(Flat("Overlay(" + b + ", " + o + ", mask=" + Solid("YV24", 0xFF00FF, 2, 2) +
                 ", greymask=false)"),
            (std::vector<int>{60, 140, 150}));
}

TEST(Overlay, PlacementClipsAtTheEdgesAndKeepsTheBase) {
  const std::string base = Solid("Y8", 0x0A8080, 4, 2, 5);
  // The overlay has two frames against the base's five, which the length check below depends on.
  const std::string over = Solid("Y8", 0xC88080, 2, 2, 2);
  // x=3 leaves one column of the overlay inside; y=-1 one row.
  EXPECT_EQ(Bytes("Overlay(" + base + ", " + over + ", x=3, y=-1)"),
            (std::vector<uint8_t>{10, 10, 10, 200, 10, 10, 10, 10}));
  Evaluated e = Eval("Overlay(" + base + ", " + over + ", x=1)");
  EXPECT_EQ(e.vi().num_frames, 5);  // the base's length; the overlay repeats its last frame
  // Frame 4 lies past the overlay's own end, and byte 1 is the first column it covers at x=1.
  EXPECT_EQ(FrameBytes(*e.clip, 4)[1], 200);
  // The result takes the base's format, or `output`.
  EXPECT_EQ(Eval("Overlay(" + Solid("YV12", 0x808080) + ", " + Solid("RGB32", 0xFFFFFF) + ")")
                .vi()
                .pixel_type,
            avs::PixelType::kYV12);
  // Here the base is Y8, so the output argument also has to add chroma planes the base lacks.
  EXPECT_EQ(Eval("Overlay(" + base + ", " + over + ", output=\"YV24\")").vi().pixel_type,
            avs::PixelType::kYV24);
  // An RGB base is worked on as YV24 and comes back as RGB: a full white overlay gives white.
  std::vector<uint8_t> white =
      Bytes("Overlay(" + Solid("RGB32", 0, 4, 2) + ", " + Solid("RGB32", 0xFFFFFF, 4, 2) + ")");
  // The step of 4 looks at the first byte of each RGB32 pixel, the blue one. The limit is 253 and
  // not 255 because the trip through YUV and back may round.
  for (size_t i = 0; i < white.size(); i += 4)
    EXPECT_GE(white[i], 253) << i;
}

// A full blend without a mask takes the overlay's samples as they are: the same bytes as the
// blend through a mask that lets all of it through, on noise of each layout, at placements that
// cut the overlay at every edge and at odd positions (half a chroma sample off).
TEST(Overlay, FullBlendIsTheBlendThroughAnOpaqueMask) {
  // The scripts name the AVI files without a path, so this directory is also passed to Eval below.
  const std::string dir = TestDir("overlay_full_blend");
  avi_fixture::WriteAvi(dir + "rgb32.avi", {avi_fixture::RgbVideo(36, 24, 32, 1)});
  avi_fixture::WriteAvi(dir + "yuy2.avi",
                        {avi_fixture::YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 36, 24, 1)});
  avi_fixture::WriteAvi(dir + "yv12.avi",
                        {avi_fixture::YuvVideo(MakeFourCC('Y', 'V', '1', '2'), 36, 24, 1)});
  for (const char* source : {"AVISource(\"yv12.avi\")", "AVISource(\"yuy2.avi\")",
                             "AVISource(\"rgb32.avi\")", "AVISource(\"yv12.avi\").ConvertToY8()"}) {
    // The overlay is a mirrored 20x14 piece of the same noise, so a sample taken from the wrong
    // place is likely to differ from the right one. The mask takes its size from the overlay, and
    // its luma of 255 lets all of it through.
    const std::string setup = std::string("b = ") + source +
                              "\no = b.FlipHorizontal().Crop(0, 0, 20, 14)\n"
                              "m = BlankClip(o, pixel_type=\"Y8\", color_yuv=$FF8080)\n";
    // At x=25, y=17 only 11 columns and 7 rows of the overlay fit into the 36x24 base. At x=-21
    // its 20 columns end at -2, so none of it lies inside the frame and both scripts must cope
    // with an empty overlap.
    for (const char* at : {"x=0, y=0", "x=7, y=5", "x=-3, y=-5", "x=25, y=17", "x=-21, y=3"}) {
      const std::string plain = setup + "Overlay(b, o, " + at + ")";
      const std::string masked = setup + "Overlay(b, o, mask=m, " + at + ")";
      // Whole frames are compared, so a chroma sample handled differently at an odd position or at
      // an edge shows up just as a luma sample does.
      EXPECT_EQ(FrameBytes(*Eval(plain, dir).clip, 0), FrameBytes(*Eval(masked, dir).clip, 0))
          << source << " " << at;
    }
  }
}

// RGB inputs are converted with limited-range Rec.601 (black 16, white 235), or full range
// (0, 255) with pc_range, both the base and the overlay.
TEST(Overlay, PcRangeChoosesTheRgbConversion) {
  // Two pixels with a one-pixel overlay keep a converted base pixel and a converted overlay pixel
  // side by side, so a range applied to only one of the inputs is caught.
  const std::string white_base = Solid("RGB32", 0xFFFFFF, 2, 1);
  const std::string black_dot = Solid("RGB32", 0x000000, 1, 1);
  // This base is already YUV, so in the cases that use it the range can act on the overlay alone:
  // its white becomes 235 or 255.
  const std::string yuv_black = Solid("YV24", 0x108080, 1, 1);
  const std::string rgb_white = Solid("RGB32", 0xFFFFFF, 1, 1);
  // Planes follow one another in the expected bytes: two of Y, then two of U, then two of V for
  // the YV24 output. In the RGB32 case each pixel is blue, green, red, alpha, and alpha comes back
  // as 255 although the top byte of both colours is 0.
  const struct {
    std::string script;
    std::vector<uint8_t> bytes;
  } kCases[] = {
      {"Overlay(" + white_base + ", " + black_dot + ", output=\"YV24\")",
       {16, 235, 128, 128, 128, 128}},
      {"Overlay(" + white_base + ", " + black_dot + ", output=\"YV24\", pc_range=true)",
       {0, 255, 128, 128, 128, 128}},
      {"Overlay(" + yuv_black + ", " + rgb_white + ")", {235, 128, 128}},
      {"Overlay(" + yuv_black + ", " + rgb_white + ", pc_range=true)", {255, 128, 128}},
      // Back to RGB through the same range: black and white survive either way.
      {"Overlay(" + white_base + ", " + black_dot + ", pc_range=true)",
       {0, 0, 0, 255, 255, 255, 255, 255}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Bytes(c.script), c.bytes) << c.script;
}

// A YUY2 pixel pair is stored as Y, U, Y, V, which is the order of the four expected bytes. V is
// 120 in both clips and so must stay 120 whatever the operation.
TEST(Layer, AddLightenFastAndStrength) {
  const std::string yuy2 = Solid("YUY2", 0x648078, 2, 1);
  const std::string over = Solid("YUY2", 0xC8A078, 2, 1);  // Y 200, U 160
  // level 128: 100 + (100 * 128 >> 8) = 150; U 128 + (32 * 128 >> 8) = 144.
  EXPECT_EQ(Bytes("Layer(" + yuy2 + ", " + over + ", level=128)"),
            (std::vector<uint8_t>{150, 144, 150, 120}));
  // At these values fast is the plain average of both clips, (100 + 200) / 2 = 150 and (128 + 160)
  // / 2 = 144, the same as add at level 128.
  EXPECT_EQ(Bytes("Layer(" + yuy2 + ", " + over + ", \"fast\")"),
            (std::vector<uint8_t>{150, 144, 150, 120}));
  // Lighten takes only brighter overlay pixels.
  EXPECT_EQ(Bytes("Layer(" + yuy2 + ", " + over + ", \"lighten\")"),
            (std::vector<uint8_t>{200, 160, 200, 120}));
  // The overlay's luma of 200 is not darker than 100, so the base pixel stays whole, its U of 128
  // included.
  EXPECT_EQ(Bytes("Layer(" + yuy2 + ", " + over + ", \"darken\")"),
            (std::vector<uint8_t>{100, 128, 100, 120}));
  // RGB32: alpha 255 and level 257 copy the overlay; alpha 0 leaves the base.
  const std::string base = Solid("RGB32", 0xFF102030, 1, 1);
  // The colour is written as alpha, red, green, blue from the top byte down, while the frame holds
  // blue first, so 0xFFA0B0C0 reads back as C0 B0 A0 FF.
  EXPECT_EQ(Bytes("Layer(" + base + ", " + Solid("RGB32", 0xFFA0B0C0, 1, 1) + ")"),
            (std::vector<uint8_t>{0xC0, 0xB0, 0xA0, 0xFF}));
  // The overlay's alpha of 0 must not reach the result either: the base's 0xFF stays in the fourth
  // byte.
  EXPECT_EQ(Bytes("Layer(" + base + ", " + Solid("RGB32", 0x00A0B0C0, 1, 1) + ")"),
            (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xFF}));
  EXPECT_EQ(ErrorOf("Layer(" + Solid("YV12", 0) + ", " + Solid("YV12", 0) + ")"),
            "Layer: Only RGB32 and YUY2 supported");
  // The formats are valid in this call, so the operation name is the only thing left to refuse.
  EXPECT_EQ(ErrorOf("Layer(" + yuy2 + ", " + over + ", \"sideways\")"),
            "Layer: Invalid 'op' parameter.");
}

// The clip starts with alpha 0x80, neither 0 nor 255, so each filter's effect on alpha can be told
// from leaving it alone.
TEST(Masks, MaskResetMaskColorKeyMask) {
  const std::string c = Solid("RGB32", 0x80102030, 1, 1);
  // The mask clip's grey value becomes alpha: pure red gives 0.299 * 255 = 76.2, stored as 76. The
  // colour bytes pass through untouched.
  EXPECT_EQ(Bytes("Mask(" + c + ", " + Solid("RGB32", 0xFF0000, 1, 1) + ")"),
            (std::vector<uint8_t>{0x30, 0x20, 0x10, 76}));
  EXPECT_EQ(Bytes(c + ".ResetMask()")[3], 255);
  // The key differs from the pixel by exactly 8 in each channel (0x18 - 0x10, 0x28 - 0x20, 0x38 -
  // 0x30). A tolerance of 8 therefore still matches and clears alpha, which makes the limit
  // inclusive; 7 misses and leaves 0x80.
  EXPECT_EQ(Bytes(c + ".ColorKeyMask($182838, 8)")[3], 0);
  EXPECT_EQ(Bytes(c + ".ColorKeyMask($182838, 7)")[3], 0x80);
  // Blue and green are within their tolerances but red is off by 8 against 2, so the key must
  // match in all three channels before alpha is cleared.
  EXPECT_EQ(Bytes(c + ".ColorKeyMask($182838, tolB=8, tolG=8, tolR=2)")[3], 0x80);
  EXPECT_EQ(ErrorOf("Mask(" + Solid("YV12", 0) + ", " + c + ")"), "Mask: requires RGB32 input");
}

TEST(Merge, WeightsPlanesAndSubtract) {
  // The second clip has Y 201, U 120 and V 130. The odd luma makes the half-way merge land on
  // 150.5, which pins down the rounding.
  const std::string a = Solid("YV12", 0x648C78), b = Solid("YV12", 0xC97882);
  // Halves round up: 150.5 gives 151, and at weight 0.25 V is 120 + 2.5 = 122.5, stored as 123.
  // Subtract centres luma on 126 but chroma on 128, so equal clips give 126, 128, 128 and the last
  // row gives 100 - 201 + 126 = 25.
  const struct {
    std::string script;
    std::vector<int> planes;
  } kCases[] = {
      {"Merge(" + a + ", " + b + ")", {151, 130, 125}},
      {"Merge(" + a + ", " + b + ", 0.25)", {125, 135, 123}},
      {"MergeLuma(" + a + ", " + b + ")", {201, 140, 120}},
      {"MergeLuma(" + a + ", " + b + ", lumaweight=0.5)", {151, 140, 120}},
      {"MergeChroma(" + a + ", " + b + ")", {100, 120, 130}},
      {"Subtract(" + a + ", " + a + ")", {126, 128, 128}},
      {"Subtract(" + a + ", " + b + ")", {25, 148, 118}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Flat(c.script), c.planes) << c.script;
  EXPECT_EQ(ErrorOf("Merge(" + a + ", " + Solid("YV12", 0, 8, 2) + ")"),
            "Merge: Images must have same width and height!");
  // The second clip is the one given nine frames, and the result has to run that long.
  EXPECT_EQ(Eval("Subtract(" + a + ", " + Solid("YV12", 0, 4, 2, 9) + ")").vi().num_frames, 9);
}

// The three colour bytes differ from one another, so a channel taken from the wrong place changes
// the result.
TEST(Channels, SwapsShowsAndPlanes) {
  const std::string rgb = Solid("RGB32", 0xFF102030, 1, 1);  // R 0x10, G 0x20, B 0x30
  // ShowBlue feeds red and ShowRed feeds blue, so the two trade places while green comes from the
  // RGB clip itself. The pixel is enlarged to 2x2 first because YV12 needs even sides, then
  // cropped back to one pixel.
  EXPECT_EQ(Bytes(rgb + ".PointResize(2, 2)\n"
                        "MergeRGB(ShowBlue(\"YV12\"), last, ShowRed(\"YV12\")).Crop(0, 0, 1, 1)"),
            (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF}));
  // The channel value is copied into luma as it is, 0x20, with no squeezing into the 16 to 235
  // range.
  EXPECT_EQ(Bytes(rgb + ".ShowGreen(\"Y8\")"), (std::vector<uint8_t>{0x20}));
  EXPECT_EQ(Bytes(rgb + ".ShowRed(\"RGB24\")"), (std::vector<uint8_t>{0x10, 0x10, 0x10}));
  EXPECT_EQ(Bytes(Solid("RGB32", 0x7F000000, 1, 1) + ".ShowAlpha()"),
            (std::vector<uint8_t>{0x7F, 0x7F, 0x7F, 0x7F}));
  // Alpha comes from the Y8 clip's luma, whereas each RGB argument gives the channel its position
  // asks for, so the same clip can be passed three times.
  EXPECT_EQ(Bytes("MergeARGB(" + Solid("Y8", 0x408080, 1, 1) + ", " + rgb + ", " + rgb + ", " +
                  rgb + ")"),
            (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40}));
  const std::string yv12 = Solid("YV12", 0x649678, 8, 4);
  // YV12 chroma has half the width and height, so the U plane of an 8x4 clip becomes a 4x2
  // picture. UToY stays in a format with chroma and fills it with neutral 128; VToY8 has luma
  // alone.
  Evaluated u = Eval(yv12 + ".UToY()");
  EXPECT_EQ(u.vi().width, 4);
  EXPECT_EQ(u.vi().height, 2);
  EXPECT_EQ(Flat(yv12 + ".UToY()"), (std::vector<int>{150, 128, 128}));
  EXPECT_EQ(Flat(yv12 + ".VToY8()"), (std::vector<int>{120}));
  EXPECT_EQ(Flat(yv12 + ".SwapUV()"), (std::vector<int>{100, 120, 150}));
  // This is the reverse of UToY: the 4x2 luma planes become chroma planes, so the result is 8x4. A
  // third clip, if given, supplies luma and must already have the full size.
  Evaluated uv =
      Eval("YToUV(" + Solid("YV12", 0x508080, 4, 2) + ", " + Solid("YV12", 0x608080, 4, 2) + ")");
  EXPECT_EQ(uv.vi().width, 8);
  EXPECT_EQ(uv.vi().height, 4);
  EXPECT_EQ(Flat("YToUV(" + Solid("YV12", 0x508080, 4, 2) + ", " + Solid("YV12", 0x608080, 4, 2) +
                 ", " + Solid("YV12", 0x208080, 8, 4) + ")"),
            (std::vector<int>{0x20, 0x50, 0x60}));
  // Y8 has no chroma planes to take U from.
  EXPECT_EQ(ErrorOf(Solid("Y8", 0) + ".UToY()"), "UToY: Y8 not supported");
}

TEST(Borders, AddBordersAndLetterbox) {
  // White on YUV is Y 235; the old picture sits at (2, 2).
  Evaluated e = Eval(Solid("Y8", 0x0A8080, 2, 1) + ".AddBorders(2, 2, 0, 1, $FFFFFF)");
  // Width is 2 + 2 + 0 and height is 1 + 2 + 1, from the order left, top, right, bottom.
  EXPECT_EQ(e.vi().width, 4);
  EXPECT_EQ(e.vi().height, 4);
  EXPECT_EQ(FrameBytes(*e.clip, 0),
            (std::vector<uint8_t>{235, 235, 235, 235, 235, 235, 235, 235,  //
                                  235, 235, 10, 10, 235, 235, 235, 235}));
  // The border colour is used unconverted on RGB, and the new pixel stands to the left of the old
  // one, each as blue, green, red.
  EXPECT_EQ(Bytes(Solid("RGB24", 0x102030, 1, 1) + ".AddBorders(1, 0, 0, 0, $405060)"),
            (std::vector<uint8_t>{0x60, 0x50, 0x40, 0x30, 0x20, 0x10}));
  EXPECT_EQ(Flat(Solid("YV12", 0x648C78, 4, 4) + ".AddBorders(0, 0, 0, 0)"),
            (std::vector<int>{100, 140, 120}));
  // One YV12 chroma sample covers two columns, so a border one pixel wide would shift chroma
  // against luma.
  EXPECT_EQ(ErrorOf(Solid("YV12", 0, 4, 4) + ".AddBorders(1, 0, 0, 0)"),
            "AddBorders: YUV image can only add by mod 2 horizontally");
  // The two borders add up to 0 and would leave the height unchanged, so each one has to be
  // checked by itself, not just the final size.
  EXPECT_EQ(ErrorOf(Solid("YV12", 0, 4, 4) + ".AddBorders(0, 2, 0, -2)"),
            "AddBorders: borders must not be negative");
  // Letterbox paints over the picture instead of enlarging it: one row at the top and one column
  // at the right turn to black, luma 16, and the clip stays 3x3.
  EXPECT_EQ(Bytes(Solid("Y8", 0x648080, 3, 3) + ".Letterbox(1, 0, x2=1)"),
            (std::vector<uint8_t>{16, 16, 16, 100, 100, 16, 100, 100, 16}));
}

TEST(Stacks, SizesLengthsAndOrder) {
  // The clips differ in width and length but share height and format, so they may be stacked side
  // by side but not one above the other.
  const std::string a = Solid("Y8", 0x0A8080, 2, 1, 3), b = Solid("Y8", 0x148080, 1, 1, 5);
  Evaluated h = Eval("StackHorizontal(" + a + ", " + b + ", " + a + ")");
  EXPECT_EQ(h.vi().width, 5);
  EXPECT_EQ(h.vi().num_frames, 5);
  // Frame 4 is past the end of the three-frame clip, which goes on with its last frame. The 20 in
  // the middle confirms the order of the arguments.
  EXPECT_EQ(FrameBytes(*h.clip, 4), (std::vector<uint8_t>{10, 10, 20, 10, 10}));
  Evaluated v = Eval("StackVertical(" + Solid("RGB24", 0x0000FF, 1, 1) + ", " +
                     Solid("RGB24", 0xFF0000, 1, 1) + ")");
  EXPECT_EQ(FrameBytes(*v.clip, 0), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));  // blue on top
  EXPECT_EQ(ErrorOf("StackHorizontal(" + a + ", " + Solid("Y8", 0, 2, 2) + ")"),
            "StackHorizontal: image heights don't match");
  EXPECT_EQ(ErrorOf("StackVertical(" + a + ", " + b + ")"),
            "StackVertical: image widths don't match");
  // Both clips are 2x1 here, so the format is the only mismatch that can be reported.
  EXPECT_EQ(ErrorOf("StackVertical(" + a + ", " + Solid("YV24", 0, 2, 1) + ")"),
            "StackVertical: image formats don't match");
}

// Six different values in a picture that is not square expose both a wrong direction and swapped
// sides.
TEST(Turns, RotateClockwiseCounterClockwiseAndHalf) {
  // A 2x3 picture:  10 20 / 30 40 / 50 60.
  const std::string p = "StackVertical(StackHorizontal(" + Solid("Y8", 0x0A8080, 1, 1) + ", " +
                        Solid("Y8", 0x148080, 1, 1) + "), StackHorizontal(" +
                        Solid("Y8", 0x1E8080, 1, 1) + ", " + Solid("Y8", 0x288080, 1, 1) +
                        "), StackHorizontal(" + Solid("Y8", 0x328080, 1, 1) + ", " +
                        Solid("Y8", 0x3C8080, 1, 1) + "))";
  // A right turn makes the left column, read upwards, the new first row: 50 30 10. A left turn
  // makes the right column, read downwards, the first row: 20 40 60.
  EXPECT_EQ(Bytes(p + ".TurnRight()"), (std::vector<uint8_t>{50, 30, 10, 60, 40, 20}));
  EXPECT_EQ(Bytes(p + ".TurnLeft()"), (std::vector<uint8_t>{20, 40, 60, 10, 30, 50}));
  EXPECT_EQ(Bytes(p + ".Turn180()"), (std::vector<uint8_t>{60, 50, 40, 30, 20, 10}));
  // YUY2 shares chroma between two neighbours in a row, so turning it cannot simply move bytes.
  // Width and height must swap, and the first luma byte must still be 100.
  Evaluated yuy2 = Eval(Solid("YUY2", 0x648C78, 4, 2) + ".TurnRight()");
  EXPECT_EQ(yuy2.vi().width, 2);
  EXPECT_EQ(yuy2.vi().height, 4);
  EXPECT_EQ(FrameBytes(*yuy2.clip, 0)[0], 100);
  // Turned, this clip would be 2 pixels wide, less than the 4 that one YV411 chroma sample spans.
  // The wording of the error is left open.
  EXPECT_NE(ErrorOf(Solid("YV411", 0, 4, 2) + ".TurnLeft()"), "");
}

}  // namespace
}  // namespace avs_filters_test
