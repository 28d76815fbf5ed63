// The whole-block and shared-window kernels against the one-coefficient, one-block functions
// they stand for: every integer and every float the same, over tables of quantisers, shapes,
// phases and positions, edges and extremes included. Bits counted without writing them, and
// writers joined, against the bits written.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/block_quantizer.h"
#include "codecs/vc1/entropy.h"
#include "codecs/vc1/motion_comp.h"
#include "codecs/vc1/mv_bits.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/transform.h"

namespace {

using vantrel::vc1::Plane;
using vantrel::vc1::Quantizer;
using vantrel::vc1::TransformType;

// Yields 78 quantisers: indices 1 to 31, uniform and not, give 62, and the half-step variants of
// indices 1 to 8 add 16 more.
std::vector<Quantizer> Quantizers() {
  std::vector<Quantizer> all;
  for (int index = 1; index <= 31; ++index) {
    for (const bool uniform : {true, false}) {
      for (const bool half : {false, true}) {
        // The half step is combined only with indices up to 8, so the tests cover no quantiser
        // with a half step above that.
        if (half && index > 8)
          continue;
        Quantizer q;
        q.index = index;
        q.uniform = uniform;
        q.half = half;
        all.push_back(q);
      }
    }
  }
  return all;
}

// Coefficients around every decision point of a quantiser: zero of both signs, the non-uniform
// offset, the rounding thresholds of the bias, the cap, and random values up to far beyond it.
std::array<float, 64> Coefficients(const Quantizer& q, float bias, std::mt19937& random) {
  std::array<float, 64> c{};
  const float step = static_cast<float>(q.acStep());
  // A non-uniform quantiser shifts every rounding threshold outwards by pq, while a uniform one
  // has them counted from zero. With offset 4, step 8 and bias 0.3 the first threshold is 4 + 8 *
  // 0.7 = 9.6. For a uniform quantiser the two offset entries fall back to zeros of either sign.
  const float offset = q.uniform ? 0.0f : static_cast<float>(q.pq());
  // The nextafter entry is the float immediately below the first threshold, so a kernel that
  // rounds even one unit differently from the scalar function can land on another level there.
  const float edges[] = {0.0f,
                         -0.0f,
                         offset,
                         -offset,
                         offset + step * (1 - bias),
                         -(offset + step * (1 - bias)),
                         std::nextafter(offset + step * (1 - bias), 0.0f),
                         offset + step * (2 - bias),
                         static_cast<float>(vantrel::vc1::kMaxCoefficient),
                         -1e6f};
  std::uniform_real_distribution<float> any(-3000.0f, 3000.0f);
  // The ten edge values fill the first entries and random ones the other 54. The generator is
  // taken by reference, so each call goes on from the last and gives different random values.
  for (size_t i = 0; i < c.size(); ++i)
    c[i] = i < std::size(edges) ? edges[i] : any(random);
  return c;
}

// Runs 78 quantisers, three biases and four trials of 64 coefficients. The block kernel has to
// agree exactly with QuantizeAc, since a level off by one changes the coded stream.
TEST(BlockQuantizer, SameLevelsAsOneCoefficientAtATime) {
  std::mt19937 random(7);
  for (const Quantizer& q : Quantizers()) {
    for (const float bias : {0.3f, 0.45f, 0.5f}) {
      for (int trial = 0; trial < 4; ++trial) {
        const std::array<float, 64> c = Coefficients(q, bias, random);
        int16_t levels[64];
        vantrel::vc1::QuantizeAcBlock(c.data(), q, bias, levels);
        for (int i = 0; i < 64; ++i) {
          ASSERT_EQ(levels[i], vantrel::vc1::QuantizeAc(c[i], q, bias))
              << "PQINDEX " << q.index << (q.half ? "+half" : "")
              << (q.uniform ? "" : " non-uniform") << " bias " << bias << " value " << c[i];
        }
      }
    }
  }
}

TEST(BlockQuantizer, SameDequantisedValuesWrappedTo16Bits) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> any(-2100, 2100);
  for (const Quantizer& q : Quantizers()) {
    int16_t levels[64];
    for (int i = 0; i < 64; ++i)
      levels[i] = static_cast<int16_t>(any(random));
    // These four overwrite random levels, so they have to follow the loop: zero, both ends of the
    // 16-bit range, where the product with a step is largest, and the smallest negative level.
    levels[0] = 0;
    levels[1] = std::numeric_limits<int16_t>::max();
    levels[2] = std::numeric_limits<int16_t>::min();
    levels[3] = -1;
    int16_t out[64];
    vantrel::vc1::DequantizeAcBlock(levels, q, out);
    for (int i = 0; i < 64; ++i) {
      // The cast keeps the low 16 bits of the scalar result, so a kernel that saturates fails
      // here: 40000 has to come out as -25536, not 32767.
      ASSERT_EQ(out[i], static_cast<int16_t>(vantrel::vc1::DequantizeAc(levels[i], q)))
          << "PQINDEX " << q.index << " level " << levels[i];
    }
  }
}

// One way of splitting an 8x8 block. Each offset is the index of a sub-block's top left entry in a
// row-major block of stride 8, and inverse works in place from there.
struct ShapeCase {
  TransformType type;
  std::vector<int> offsets;  // of the sub-blocks
  void (*inverse)(int16_t*);
};

std::vector<ShapeCase> Shapes() {
  // Offset 32 is row 4, column 0; offset 4 is row 0, column 4; offset 36 is row 4, column 4. So
  // 8x4 means 8 wide and 4 high, and 4x8 the reverse.
  return {{TransformType::k8x8, {0}, vantrel::vc1::InverseTransform8x8},
          {TransformType::k8x4, {0, 32}, vantrel::vc1::InverseTransform8x4},
          {TransformType::k4x8, {0, 4}, vantrel::vc1::InverseTransform4x8},
          {TransformType::k4x4, {0, 4, 32, 36}, vantrel::vc1::InverseTransform4x4}};
}

// Dequantised coefficients within 12 bits, with one sub-block (or none) left at zero, and now
// and then an extreme that makes the row pass wrap.
TEST(Transforms, WholeBlockInverseEqualsEachSubBlock) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> coefficient(-2048, 2047);
  for (const ShapeCase& shape : Shapes()) {
    for (int trial = 0; trial < 200; ++trial) {
      int16_t block[64];
      // Every 50th trial fills the block with values from 32760 to 32767. The others shift 12-bit
      // values right by trial % 8, so the sizes vary: a shift of 3 leaves -256 to 255.
      for (int16_t& v : block)
        v = static_cast<int16_t>(trial % 50 == 49 ? 32767 - (coefficient(random) & 7)
                                                  : coefficient(random) >> (trial % 8));
      // The modulus is one more than the number of sub-blocks, and the extra value matches none of
      // them. For 4x4 the trials empty sub-blocks 0 to 3 in turn and then leave all four filled;
      // for 8x8 every other trial is all zero.
      const int empty = trial % static_cast<int>(shape.offsets.size() + 1);
      int16_t expected[64];
      std::memcpy(expected, block, sizeof(block));
      for (size_t j = 0; j < shape.offsets.size(); ++j) {
        if (static_cast<int>(j) == empty) {
          for (int pos = 0; pos < 64; ++pos) {
            const int off = shape.offsets[j];
            // pos / 32 tells the upper half from the lower, and pos % 8 / 4 the left from the
            // right. Position 45 gives 1 and 1, as offset 36 does, so it belongs to the last 4x4
            // sub-block.
            const bool inside = shape.type == TransformType::k8x8 ||
                                (shape.type == TransformType::k8x4 && pos / 32 == off / 32) ||
                                (shape.type == TransformType::k4x8 && pos % 8 / 4 == off / 4) ||
                                (shape.type == TransformType::k4x4 && pos / 32 == off / 32 &&
                                 pos % 8 / 4 == off % 8 / 4);
            if (inside)
              block[pos] = expected[pos] = 0;
          }
        }
      }
      // The copy was taken before the zeroing, which therefore went to both arrays. From the same
      // input, expected is now transformed one sub-block at a time and block in a single call.
      for (const int off : shape.offsets)
        shape.inverse(expected + off);
      vantrel::vc1::InverseTransformBlock(shape.type, block);
      for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], expected[i]) << "type " << static_cast<int>(shape.type) << " at " << i;
    }
  }
}

// The forward transform as plain scalar float arithmetic: each output summed over its inputs
// in order, products and sums rounded one at a time, from the basis rows divided by their
// squared norms.
constexpr int kT8[8][8] = {
    {12, 12, 12, 12, 12, 12, 12, 12},     {16, 15, 9, 4, -4, -9, -15, -16},
    {16, 6, -6, -16, -16, -6, 6, 16},     {15, -4, -16, -9, 9, 16, 4, -15},
    {12, -12, -12, 12, 12, -12, -12, 12}, {9, -16, 4, 15, -15, -4, 16, -9},
    {6, -16, 16, -6, -6, 16, -16, 6},     {4, -9, 15, -16, 16, -15, 9, -4},
};
// The rows have slightly different squared norms, 1156 for the first and 1168 for the second, so
// each row needs its own divisor in ScaledBasis.
constexpr int kT4[4][4] = {
    {17, 17, 17, 17}, {22, 10, -10, -22}, {17, -17, -17, 17}, {10, -22, 22, -10}};

// Basis entry i of row k, times 32 and divided by the row's squared norm. The numerator and the
// norm are small integers, exact in float, so only the division rounds. For n = 8 and k = 0 this
// is 384 / 1152, or one third.
float ScaledBasis(int n, int k, int i) {
  int norm = 0;
  for (int j = 0; j < n; ++j)
    norm += n == 8 ? kT8[k][j] * kT8[k][j] : kT4[k][j] * kT4[k][j];
  return 32.0f * (n == 8 ? kT8[k][i] : kT4[k][i]) / norm;
}

// Transforms rows into tmp and then columns into out, both blocks with a stride of 8 whatever the
// shape. A flat 8x8 block of 9 gives about 24 in the first column of tmp and 64 in out[0].
// Swapping the passes or the order of a sum could change the last bits, which the test compares.
void ScalarForward(int width, int height, const int16_t* in, float* out) {
  float tmp[8][8];
  for (int y = 0; y < height; ++y) {
    for (int u = 0; u < width; ++u) {
      float sum = 0;
      for (int x = 0; x < width; ++x) {
        // Storing the product in a volatile float makes it round before it is added. Without that
        // the compiler could fuse the two into one multiply-add with a single rounding, and the
        // bits would differ.
        volatile float product = ScaledBasis(width, u, x) * static_cast<float>(in[8 * y + x]);
        sum += product;
      }
      tmp[y][u] = sum;
    }
  }
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      float sum = 0;
      for (int y = 0; y < height; ++y) {
        volatile float product = ScaledBasis(height, v, y) * tmp[y][u];
        sum += product;
      }
      out[8 * v + u] = sum;
    }
  }
}

TEST(Transforms, ForwardEqualsScalarFloatArithmetic) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> residual(-255, 255);
  for (const ShapeCase& shape : Shapes()) {
    for (int trial = 0; trial < 100; ++trial) {
      int16_t in[64];
      for (int16_t& v : in)
        v = static_cast<int16_t>(residual(random));
      const int width =
          shape.type == TransformType::k8x8 || shape.type == TransformType::k8x4 ? 8 : 4;
      const int height =
          shape.type == TransformType::k8x8 || shape.type == TransformType::k4x8 ? 8 : 4;
      float expected[64] = {};
      for (const int off : shape.offsets)
        ScalarForward(width, height, in + off, expected + off);
      // The one-sub-block function is held to the same reference as the whole-block one, so a
      // mismatch shows which of the two has drifted.
      float sub[64] = {};
      for (const int off : shape.offsets)
        vantrel::vc1::ForwardTransformSub(shape.type, in + off, sub + off);
      float out[64];
      vantrel::vc1::ForwardTransformBlock(shape.type, in, out);
      // memcmp also tells 0.0 from -0.0, which a comparison with == would take as equal.
      for (int i = 0; i < 64; ++i) {
        // The same bits, not merely close: a level may sit on a rounding threshold.
        ASSERT_EQ(std::memcmp(&out[i], &expected[i], sizeof(float)), 0)
            << "type " << static_cast<int>(shape.type) << " at " << i << ": " << out[i]
            << " against " << expected[i];
        ASSERT_EQ(std::memcmp(&sub[i], &expected[i], sizeof(float)), 0)
            << "type " << static_cast<int>(shape.type) << " sub-block at " << i;
      }
    }
  }
}

// A reference of textured samples with its borders extended, as motion search sees it.
Plane TexturedPlane(int width, int height) {
  Plane plane(width, height, 32);
  std::mt19937 random(9);
  std::uniform_int_distribution<int> noise(0, 60);
  // The pattern reaches at most 195 and the noise 60, so the sum peaks at 255. The fixed seed
  // gives the same texture for the same size on every run.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      plane.Row(y)[x] =
          static_cast<uint8_t>(std::clamp((x * 7 + y * 13) % 196 + noise(random), 0, 255));
  }
  // The border is made from the picture's own edge samples, so this has to come after all of them
  // are written.
  plane.ExtendEdges();
  return plane;
}

TEST(HalfPelWindow, EachBlockOfTheWindowIsThePredictionOfItsMv) {
  const Plane ref = TexturedPlane(64, 48);
  int compared = 0;
  for (const int size : {16, 8}) {
    for (const bool rnd : {false, true}) {
      // Half across, half down, both; whole-pel starts that reach past every edge.
      for (const auto& [hx, hy] : {std::pair{2, 0}, std::pair{0, 2}, std::pair{2, 2}}) {
        for (int iy = -20; iy <= 14; iy += 17) {
          for (int ix = -20; ix <= 20; ix += 5) {
            const int x = 16;
            const int y = 16;
            // Vectors are in quarter pels, and taking off 2 leaves a half-pel phase. With ix = -20
            // and hx = 2, mvx is -82: the shift below floors it to -21 whole pels, with a phase of
            // 2.
            const int mvx = ix * 4 - hx;
            const int mvy = iy * 4 - hy;
            // Room for 16 samples and one more in each direction, which is what two neighbouring
            // 16-sample blocks cover when they start one pel apart.
            uint8_t window[17 * 17];
            const bool made =
                vantrel::vc1::PredictLumaHalfPelWindow(ref, x, y, size, mvx, mvy, rnd, window, 17);
            const int sx = x + (mvx >> 2);
            const int sy = y + (mvy >> 2);
            const bool clamped = sx < -16 || sy < -16 || sx + (hx ? 1 : 0) > ref.width() ||
                                 sy + (hy ? 1 : 0) > ref.height();
            ASSERT_EQ(made, !clamped) << "start " << sx << "," << sy;
            if (!made)
              continue;
            // Only a direction with a half-pel phase has the extra row or column, so only there is
            // a second block one whole pel further on compared. With both phases the window holds
            // four overlapping blocks.
            for (int down = 0; down <= (hy ? 1 : 0); ++down) {
              for (int right = 0; right <= (hx ? 1 : 0); ++right) {
                uint8_t block[16 * 16];
                vantrel::vc1::PredictLuma(ref, x, y, size, mvx + 4 * right, mvy + 4 * down,
                                          vantrel::vc1::LumaFilter::kBicubic, rnd, block, 16);
                for (int r = 0; r < size; ++r) {
                  // The window has a stride of 17 and the block one of 16. For the block one down
                  // and one right, row 0 starts at window entry 18.
                  ASSERT_EQ(std::memcmp(window + (r + down) * 17 + right, block + r * 16, size), 0)
                      << "size " << size << " MV " << mvx + 4 * right << "," << mvy + 4 * down
                      << " row " << r;
                }
                ++compared;
              }
            }
          }
        }
      }
    }
  }
  // Positions without a window are skipped above, so this keeps the test from passing with next to
  // nothing compared.
  EXPECT_GT(compared, 100);
}

TEST(HalfPelWindow, RefusesWholeAndQuarterPelPhases) {
  const Plane ref = TexturedPlane(32, 32);
  uint8_t window[17 * 17];
  // What counts is each component modulo 4: (4, 8) is whole-pel although not zero, while (2, 1)
  // and (3, 2) pair a half-pel component with a quarter-pel one, which is enough to be refused.
  for (const auto& [mvx, mvy] :
       {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}, std::pair{4, 8}, std::pair{3, 2}}) {
    EXPECT_FALSE(vantrel::vc1::PredictLumaHalfPelWindow(ref, 0, 0, 16, mvx, mvy, false, window, 17))
        << mvx << "," << mvy;
  }
}

TEST(MvBitCounter, SameLengthsAsMvData) {
  for (int table = 0; table < 4; ++table) {
    for (const bool quarterPel : {true, false}) {
      for (const bool coefficients : {true, false}) {
        for (int extended = 0; extended < 4; ++extended) {
          vantrel::vc1::MvRange range;
          // As extended goes from 0 to 3, kx takes 9, 10, 12 and 13, and ky 8 to 11.
          range.kx = extended + 9 + (extended >> 1);
          range.ky = extended + 8;
          // One counter serves every vector of a setting, so anything it works out in its
          // constructor is checked against the function that takes the whole setting on each call.
          vantrel::vc1::MvBitCounter counter(table, coefficients, quarterPel, range);
          // Every class border on both components, both signs, and past the last class.
          for (int dy = -200; dy <= 200; dy += dy > -40 && dy < 40 ? 1 : 13) {
            // The steps of 7 from -200 arrive at -39. From there every value up to 40 is tried,
            // and then steps of 7 again.
            for (int dx = -200; dx <= 200; dx += dx > -40 && dx < 40 ? 1 : 7) {
              ASSERT_EQ(counter.Bits(dx, dy),
                        vantrel::vc1::MvDataBits(table, dx, dy, coefficients, quarterPel, range))
                  << "table " << table << " MV " << dx << "," << dy;
            }
          }
        }
      }
    }
  }
}

// Blocks of every sparsity, with levels that take each escape mode, counted in every coding set
// with both escape level codes: the count equals what a writer writes, and the escape state
// moves on the same, so that a second block's mode-3 escape counts without the sizes.
TEST(CoefficientBits, SameCountAsTheBitsWritten) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> position(0, 63);
  const int kLevels[] = {1, -1, 2, -3, 5, 12, -19, 40, -63, 64, 100, -250, 1000};
  std::uniform_int_distribution<int> level(0, static_cast<int>(std::size(kLevels)) - 1);
  std::array<uint8_t, 64> scan{};
  // 37 is odd and so shares no factor with 64, which makes this a permutation: each raster
  // position is visited once, starting 0, 37, 10. A repeated position would count one level twice.
  for (int i = 0; i < 64; ++i)
    scan[i] = static_cast<uint8_t>((i * 37) % 64);
  for (int set = 0; set < 8; ++set) {
    for (const bool shortLevels : {false, true}) {
      // The two states live through all 200 blocks of a coding set, and only the writer moves one
      // and only the counter the other. If they part in one block, a later block's count can show
      // it.
      vantrel::vc1::EscapeState written(shortLevels);
      vantrel::vc1::EscapeState counted(shortLevels);
      for (int block = 0; block < 200; ++block) {
        int16_t levels[64] = {};
        // From 0 to 19 draws, of which some may hit the same position, so a block can have fewer
        // levels than count. Every 20th block is empty and has a mask of zero.
        const int count = block % 20;
        for (int n = 0; n < count; ++n)
          levels[position(random)] = static_cast<int16_t>(kLevels[level(random)]);
        uint64_t nonzero = 0;
        // Bit i stands for scan position i, not raster position: a level at raster 37 sets bit 1.
        // The cast comes before the shift because i goes up to 63, beyond the width of an int.
        for (int i = 0; i < 64; ++i)
          nonzero |= static_cast<uint64_t>(levels[scan[i]] != 0) << i;
        // A new writer for each block makes BitCount the length of that block alone.
        vantrel::vc1::BitWriter out;
        vantrel::vc1::WriteCoefficientsAt(out, levels, scan.data(), 0, nonzero, set, written);
        ASSERT_EQ(vantrel::vc1::CoefficientBitsAt(levels, scan.data(), 0, nonzero, set, counted),
                  out.BitCount())
            << "set " << set << " block " << block;
      }
    }
  }
}

// A writer put after another gives the bytes of one writer that had every value put in turn,
// whatever the alignment of either.
TEST(BitWriter, JoinedWritersGiveTheBitsOfOne) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> width(1, 32);
  // Lengths from 0 to 23 bits start the tail at every bit position within a byte, after none, one
  // or two whole bytes.
  for (int headBits = 0; headBits < 24; ++headBits) {
    // No tail at all, short ones, and one of 40 values that can run to 1280 bits.
    for (const int tailValues : {0, 1, 3, 40}) {
      vantrel::vc1::BitWriter whole;
      vantrel::vc1::BitWriter head;
      vantrel::vc1::BitWriter tail;
      for (int b = 0; b < headBits; ++b) {
        const bool bit = random() & 1;
        whole.PutBit(bit);
        head.PutBit(bit);
      }
      for (int v = 0; v < tailValues; ++v) {
        const int bits = width(random);
        const uint32_t value = static_cast<uint32_t>(random());
        whole.Put(value, bits);
        tail.Put(value, bits);
      }
      // The tail is joined before any Finish, so it may end in the middle of a byte, just as the
      // head may.
      head.Put(tail);
      // A wrong length ends the test at once, while differing bytes are reported and the other
      // alignments still run.
      ASSERT_EQ(head.BitCount(), whole.BitCount()) << headBits << " + " << tailValues;
      EXPECT_EQ(head.Finish(), whole.Finish()) << headBits << " + " << tailValues;
    }
  }
}

}  // namespace
