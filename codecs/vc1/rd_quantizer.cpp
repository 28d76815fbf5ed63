#include "codecs/vc1/rd_quantizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "codecs/vc1/block_quantizer.h"
#include "codecs/vc1/entropy.h"

namespace vantrel::vc1 {

namespace {

// The error an impulse leaves on the samples, over its square: the inverse transforms are
// close to orthogonal, so an error's cost hardly depends on the others.
struct ErrorWeights {
  float of[4][64];
  ErrorWeights() {
    constexpr int kImpulse = 1024;
    for (int t = 0; t < 4; ++t) {
      for (int p = 0; p < 64; ++p) {
        int16_t block[64] = {};
        block[p] = kImpulse;
        InverseTransformBlock(static_cast<TransformType>(t), block);
        double sse = 0;
        for (const int16_t v : block)
          sse += static_cast<double>(v) * v;
        of[t][p] = static_cast<float>(sse / (double{kImpulse} * kImpulse));
      }
    }
  }
};

// A coefficient whose rounded level is not zero: where it lies on the run, its sign, and the
// error of each of its choices (zero, then magnitudes level and level - 1).
struct Choice {
  int index;
  bool negative;
  int level;
  int options;  // 1 or 2 nonzero magnitudes
  float zeroError;
  float error[2];
};

// The bits of every run/level pair of small levels, escapes included, in every coding set with
// either escape size: the search looks them up many times a block.
class PairBits {
 public:
  static constexpr int kLevels = 64;

  PairBits() {
    for (int set = 0; set < 8; ++set) {
      for (int shortEscapes = 0; shortEscapes < 2; ++shortEscapes) {
        for (int last = 0; last < 2; ++last) {
          for (int run = 0; run < 64; ++run) {
            for (int level = 1; level < kLevels; ++level) {
              bits_[set][shortEscapes][last][run][level] =
                  static_cast<uint8_t>(RunLevelBits(set, run, level, last != 0, shortEscapes != 0));
            }
          }
        }
      }
    }
  }
  int Of(int set, bool shortEscapes, int run, int level, bool last) const {
    if (level >= kLevels)
      return RunLevelBits(set, run, level, last, shortEscapes);
    return bits_[set][shortEscapes][last][run][level];
  }

 private:
  uint8_t bits_[8][2][2][64][kLevels] = {};
};

constexpr float kInfinite = std::numeric_limits<float>::infinity();

int Gather(const float coefficients[64], const int16_t rounded[64], const float weights[64],
           const CoefficientRun& run, const Quantizer& q, Choice* choices) {
  const int step = q.acStep();
  const int offset = q.uniform ? 0 : q.pq();
  int count = 0;
  for (uint64_t left = run.nonzero; left != 0; left &= left - 1) {
    const int i = std::countr_zero(left);
    const int pos = run.order[i];
    const int level = std::abs(rounded[pos]);
    const float magnitude = std::fabs(coefficients[pos]);
    Choice& ch = choices[count++];
    ch.index = i;
    ch.negative = rounded[pos] < 0;
    ch.level = level;
    ch.options = level > 1 ? 2 : 1;
    const float w = weights[pos];
    ch.zeroError = w * magnitude * magnitude;
    for (int o = 0; o < ch.options; ++o) {
      const float d = magnitude - static_cast<float>((level - o) * step + offset);
      ch.error[o] = w * d * d;
    }
  }
  return count;
}

// Shortest-path search over the coded coefficients. Node 0 is the start of the run, node k + 1
// the choice of a nonzero level for choice k; a node's score is the cost of everything up to it,
// the zeroed choices before it included. The last level's code differs, so every level is also
// tried as the last one, with every later choice zeroed.
class Search {
 public:
  Search(const Choice* choices, int count, int start, const RdQuantizerParams& params)
      : choices_(choices), count_(count), start_(start), params_(params), bits_(Table()) {
    zeros_[0] = 0;
    for (int k = 0; k < count; ++k)
      zeros_[k + 1] = zeros_[k] + choices[k].zeroError;
  }

  // Fills magnitudes[k] (0 for a zeroed choice) with the cheapest choice of all.
  void Run(int magnitudes[64]) {
    score_[0] = 0;
    int alive[65];
    alive[0] = 0;
    int alives = 1;
    float best = zeros_[count_];  // every choice zeroed
    int bestEnd = -1, bestPrev = 0, bestOption = 0;
    const float lambda = static_cast<float>(params_.lambda);
    for (int k = 0; k < count_; ++k) {
      const Choice& ch = choices_[k];
      score_[k + 1] = kInfinite;
      const float zeroAfter = zeros_[count_] - zeros_[k + 1];
      for (int a = 0; a < alives; ++a) {
        const int j = alive[a];
        const float base = score_[j] + zeros_[k] - zeros_[j];
        const int runLength = ch.index - Position(j) - 1;
        for (int o = 0; o < ch.options; ++o) {
          const int level = ch.level - o;
          const float reached = base + ch.error[o];
          const float more = reached + lambda * Bits(runLength, level, false);
          if (more < score_[k + 1]) {
            score_[k + 1] = more;
            prev_[k + 1] = j;
            option_[k + 1] = o;
          }
          const float last = reached + lambda * Bits(runLength, level, true) + zeroAfter;
          if (last < best) {
            best = last;
            bestEnd = k;
            bestPrev = j;
            bestOption = o;
          }
        }
      }
      // A node that costs more than this one, the zeros between them counted, is left behind:
      // its runs from here on are longer, and longer runs seldom code shorter. The newest node
      // always stays, so the plain rounding of every level remains a path and the choice never
      // costs more than it.
      int kept = 0;
      for (int a = 0; a < alives; ++a) {
        const int j = alive[a];
        if (score_[j] + zeros_[k + 1] - zeros_[j] < score_[k + 1])
          alive[kept++] = j;
      }
      alive[kept++] = k + 1;
      alives = kept;
    }
    std::fill(magnitudes, magnitudes + count_, 0);
    if (bestEnd < 0)
      return;
    magnitudes[bestEnd] = choices_[bestEnd].level - bestOption;
    for (int j = bestPrev; j > 0; j = prev_[j])
      magnitudes[j - 1] = choices_[j - 1].level - option_[j];
  }

 private:
  int Position(int node) const { return node == 0 ? start_ - 1 : choices_[node - 1].index; }
  static const PairBits& Table() {
    static const PairBits table;
    return table;
  }
  float Bits(int runLength, int level, bool last) const {
    return static_cast<float>(
        bits_.Of(params_.acSet, params_.shortEscapes, runLength, level, last));
  }

  const Choice* choices_;
  int count_;
  int start_;
  const RdQuantizerParams& params_;
  const PairBits& bits_;
  float zeros_[65];
  float score_[65];
  int prev_[65];
  int option_[65];
};

}  // namespace

const float* TransformErrorWeights(TransformType t) {
  static const ErrorWeights weights;
  return weights.of[static_cast<int>(t)];
}

void RoundLevels(const float coefficients[64], const Quantizer& q, int16_t rounded[64]) {
  QuantizeAcBlock(coefficients, q, 0.5f, rounded);
}

void RdQuantizeRun(const float coefficients[64], const int16_t rounded[64], const float weights[64],
                   const CoefficientRun& run, const RdQuantizerParams& params, int16_t levels[64]) {
  Choice choices[64];
  const int count = Gather(coefficients, rounded, weights, run, params.quantizer, choices);
  Search search(choices, count, run.start, params);
  int magnitudes[64];
  search.Run(magnitudes);
  for (int k = 0; k < count; ++k) {
    const int m = magnitudes[k];
    levels[run.order[choices[k].index]] = static_cast<int16_t>(choices[k].negative ? -m : m);
  }
}

}  // namespace vantrel::vc1
