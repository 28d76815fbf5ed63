// The rate-distortion choice of levels against plain rounding: over a table of blocks,
// quantisers, transforms and coding sets, the chosen levels never cost more in squared error
// plus lambda x the bits the bitstream writer spends on them, and cost less where a level is
// not worth its bits. The error model against the decoder's inverse transform.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "codecs/vc1/ac_tables.h"
#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/block_quantizer.h"
#include "codecs/vc1/entropy.h"
#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/rd_quantizer.h"
#include "codecs/vc1/scan_tables.h"
#include "codecs/vc1/transform.h"

namespace {

using vantrel::vc1::CoefficientRun;
using vantrel::vc1::Quantizer;
using vantrel::vc1::RdQuantizerParams;
using vantrel::vc1::TransformType;

Quantizer MakeQuantizer(int index, bool uniform, bool half) {
  Quantizer q;
  q.index = index;
  q.uniform = uniform;
  q.half = half;
  return q;
}

// A run over one sub-block: the 8x8 inter scan, or the 4x4 scan of the top-left sub-block.
struct Shape {
  TransformType type;
  std::vector<uint8_t> order;
};

std::vector<Shape> Shapes() {
  std::vector<uint8_t> s8(vantrel::vc1::kScan8x8[0], vantrel::vc1::kScan8x8[0] + 64);
  std::vector<uint8_t> s4(vantrel::vc1::kScan4x4, vantrel::vc1::kScan4x4 + 16);
  return {{TransformType::k8x8, s8}, {TransformType::k4x4, s4}};
}

// Coefficients as a residual makes them: a few large low frequencies, then a noise floor that
// falls with the scan, and now and then a lone coefficient far along it.
std::vector<float> Block(std::mt19937& random, float scale, const std::vector<uint8_t>& order) {
  std::vector<float> c(64, 0.0f);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (size_t i = 0; i < order.size(); ++i) {
    const float envelope = scale * std::exp(-static_cast<float>(i) / 6.0f) + scale * 0.08f;
    c[order[i]] = noise(random) * envelope;
  }
  if (random() % 3 == 0)
    c[order[order.size() - 1 - random() % 4]] = scale * 0.7f;
  return c;
}

struct Costing {
  const std::vector<float>& c;
  const float* weights;
  const std::vector<uint8_t>& order;
  const RdQuantizerParams& params;

  // Squared error over every position of the run, plus lambda x the bits the bitstream writer
  // counts for the levels.
  double Of(const int16_t levels[64]) const {
    const Quantizer& q = params.quantizer;
    double error = 0;
    uint64_t nonzero = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const int pos = order[i];
      const double d = c[pos] - vantrel::vc1::DequantizeAc(levels[pos], q);
      error += weights[pos] * d * d;
      nonzero |= static_cast<uint64_t>(levels[pos] != 0) << i;
    }
    vantrel::vc1::BitWriter counter = vantrel::vc1::BitWriter::Counter();
    vantrel::vc1::EscapeState escape(params.shortEscapes);
    escape.MarkSent();
    vantrel::vc1::WriteCoefficientsAt(counter, levels, order.data(), 0, nonzero, params.acSet,
                                      escape);
    return error + static_cast<double>(params.lambda) * counter.BitCount();
  }
};

void Choose(const Costing& k, const int16_t rounded[64], int16_t levels[64]) {
  std::fill(levels, levels + 64, 0);
  CoefficientRun run{k.order.data(), 0, 0};
  for (size_t i = 0; i < k.order.size(); ++i)
    run.nonzero |= static_cast<uint64_t>(rounded[k.order[i]] != 0) << i;
  vantrel::vc1::RdQuantizeRun(k.c.data(), rounded, k.weights, run, k.params, levels);
}

TEST(RdQuantizer, NeverCostsMoreThanRoundingAndLessWhereLevelsAreNotWorthTheirBits) {
  std::mt19937 random(7);
  const Quantizer quantizers[] = {MakeQuantizer(1, true, false),   MakeQuantizer(3, true, true),
                                  MakeQuantizer(6, false, false),  MakeQuantizer(9, true, false),
                                  MakeQuantizer(17, false, false), MakeQuantizer(31, true, false)};
  const int sets[] = {vantrel::vc1::kHighRateInter, vantrel::vc1::kLowMotionInter,
                      vantrel::vc1::kHighMotionInter};
  for (const Shape& shape : Shapes()) {
    const float* weights = vantrel::vc1::TransformErrorWeights(shape.type);
    for (const Quantizer& q : quantizers) {
      for (const int set : sets) {
        RdQuantizerParams params;
        params.quantizer = q;
        params.lambda = std::max(1, q.pq() * q.pq() * 85 / 100);
        params.acSet = set;
        params.shortEscapes = q.index < 8;
        double saved = 0;
        for (int n = 0; n < 40; ++n) {
          // From a few steps to levels that need escapes.
          const float scale = q.acStep() * (n % 4 == 3 ? 60.0f : 1.5f + n % 4);
          const std::vector<float> c = Block(random, scale, shape.order);
          const Costing costing{c, weights, shape.order, params};
          int16_t rounded[64];
          vantrel::vc1::RoundLevels(c.data(), q, rounded);
          int16_t chosen[64];
          Choose(costing, rounded, chosen);
          const double plain = costing.Of(rounded);
          const double rd = costing.Of(chosen);
          ASSERT_LE(rd, plain * (1 + 1e-5) + 1e-3) << "index " << q.index << " uniform "
                                                   << q.uniform << " set " << set << " block " << n;
          // Only magnitudes at or below the rounded ones, with the same signs.
          for (int p = 0; p < 64; ++p) {
            ASSERT_LE(std::abs(chosen[p]), std::abs(rounded[p]));
            ASSERT_GE(chosen[p] * rounded[p], 0);
          }
          saved += plain - rd;
        }
        EXPECT_GT(saved, 0) << "index " << q.index << " set " << set;
      }
    }
  }
}

// A lone level far along the scan costs a long run code for little error; a large low
// frequency is worth its bits.
TEST(RdQuantizer, DropsALoneHighFrequencyLevelAndKeepsALargeOne) {
  const Quantizer q = MakeQuantizer(8, true, false);
  RdQuantizerParams params;
  params.quantizer = q;
  params.lambda = 8 * 8 * 85 / 100;
  params.acSet = vantrel::vc1::kLowMotionInter;
  const std::vector<uint8_t> order(vantrel::vc1::kScan8x8[0], vantrel::vc1::kScan8x8[0] + 64);
  std::vector<float> c(64, 0.0f);
  const int far = order[60];
  const int near = order[0];
  c[far] = 0.6f * q.acStep();
  c[near] = -5.2f * q.acStep();
  const float* weights = vantrel::vc1::TransformErrorWeights(TransformType::k8x8);
  const Costing costing{c, weights, order, params};
  int16_t rounded[64];
  vantrel::vc1::RoundLevels(c.data(), q, rounded);
  ASSERT_EQ(rounded[far], 1);
  ASSERT_EQ(rounded[near], -5);
  int16_t chosen[64];
  Choose(costing, rounded, chosen);
  EXPECT_EQ(chosen[far], 0);
  EXPECT_EQ(chosen[near], -5);
}

// The error the model counts for a coefficient error is the one the decoder's inverse
// transform leaves on the samples, within a few percent.
TEST(RdQuantizer, ErrorWeightsMatchTheInverseTransform) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> level(-40, 40);
  for (int t = 0; t < 4; ++t) {
    const TransformType type = static_cast<TransformType>(t);
    const float* weights = vantrel::vc1::TransformErrorWeights(type);
    double modelled = 0;
    double measured = 0;
    for (int n = 0; n < 20; ++n) {
      int16_t block[64];
      for (int p = 0; p < 64; ++p)
        block[p] = static_cast<int16_t>(level(random) * 8);
      for (int p = 0; p < 64; ++p)
        modelled += weights[p] * block[p] * block[p];
      vantrel::vc1::InverseTransformBlock(type, block);
      for (int p = 0; p < 64; ++p)
        measured += block[p] * block[p];
    }
    EXPECT_NEAR(modelled / measured, 1.0, 0.03) << "transform " << t;
  }
}

}  // namespace
