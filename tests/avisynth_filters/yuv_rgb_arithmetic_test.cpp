// The arithmetic standing in for the YUV to RGB tables is taken only when it gives every entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/avisynth/filters/yuv_rgb_arithmetic.h"

namespace avs_filters_test {
namespace {

// The entries of a table of round(slope * (i - zero)) + constant in 16.16 fixed point.
struct Table {
  int32_t entries[256];
  Table(double slope, int zero, int32_t constant) {
    for (int i = 0; i < 256; ++i)
      entries[i] = static_cast<int32_t>(std::lround(slope * 65536 * (i - zero))) + constant;
  }
};

TEST(YuvRgbArithmetic, FitsRoundedLinesOfEverySlopeTheMatricesHave) {
  const struct {
    double slope;
    int zero;
    int32_t constant;
  } kLines[] = {
      {255.0 / 219, 16, 1 << 15},  // limited-range luma
      {1.0, 0, 1 << 15},           // full-range luma: whole numbers
      {2 * 0.886 * 255 / 224, 128, 0},
      {-0.114 * 2 * 0.886 / 0.587, 128, 0},
      {-0.2627 * 2 * 0.7373 / 0.678, 128, 0},
      {2 * (1 - 0.0593), 128, 0},
      {1e-3, 128, 0},
  };
  for (const auto& line : kLines) {
    const Table table(line.slope, line.zero, line.constant);
    EXPECT_TRUE(avs::YuvRgbArithmetic::FitTerm(table.entries, line.zero).has_value()) << line.slope;
  }
}

TEST(YuvRgbArithmetic, RefusesTablesNoTermGives) {
  Table kinked(255.0 / 219, 16, 1 << 15);
  kinked.entries[200] += 2;
  EXPECT_FALSE(avs::YuvRgbArithmetic::FitTerm(kinked.entries, 16).has_value());
  // A slope whose 128ths leave 16 bits.
  const Table steep(100.0, 128, 0);
  EXPECT_FALSE(avs::YuvRgbArithmetic::FitTerm(steep.entries, 128).has_value());

  const Table luma(255.0 / 219, 16, 1 << 15);
  const Table chroma(1.5, 128, 0);
  const Table offset(1.5, 128, 7);
  EXPECT_TRUE(avs::YuvRgbArithmetic::Fit({luma.entries, chroma.entries, chroma.entries,
                                          chroma.entries, chroma.entries, 16})
                  .has_value());
  EXPECT_FALSE(avs::YuvRgbArithmetic::Fit({luma.entries, chroma.entries, offset.entries,
                                           chroma.entries, chroma.entries, 16})
                   .has_value())
      << "chroma terms with a constant of their own";
  EXPECT_FALSE(avs::YuvRgbArithmetic::Fit({kinked.entries, chroma.entries, chroma.entries,
                                           chroma.entries, chroma.entries, 16})
                   .has_value());
}

}  // namespace
}  // namespace avs_filters_test
