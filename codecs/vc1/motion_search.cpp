#include "codecs/vc1/motion_search.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "codecs/vc1/distortion.h"
#include "codecs/vc1/mv_bits.h"

namespace vantrel::vc1 {

namespace {

// The eight half-pel neighbours of a whole-pel MV come from three windows, one per phase (half
// across, half down, both), each a pixel wider or taller than the block and made when one of its
// positions is first matched: the same samples as a prediction of each block of its own.
class HalfPelWindows {
 public:
  static constexpr int kStride = 17;

  HalfPelWindows(const Plane& ref, int x, int y, int size, int centreX, int centreY, bool rnd)
      : ref_(ref), x_(x), y_(y), size_(size), cx_(centreX), cy_(centreY), rnd_(rnd) {}

  // The block of a neighbour's MV, rows kStride apart; null when the window cannot be made.
  const uint8_t* Block(int mvx, int mvy) {
    const int dx = mvx - cx_;
    const int dy = mvy - cy_;
    Window& w = windows_[(dx != 0) + 2 * (dy != 0) - 1];
    if (!w.made) {
      w.made = true;
      w.valid = PredictLumaHalfPelWindow(ref_, x_, y_, size_, cx_ - (dx != 0 ? 2 : 0),
                                         cy_ - (dy != 0 ? 2 : 0), rnd_, w.samples, kStride);
    }
    if (!w.valid)
      return nullptr;
    return w.samples + (dy > 0 ? kStride : 0) + (dx > 0 ? 1 : 0);
  }

 private:
  struct Window {
    bool made = false;
    bool valid = false;
    uint8_t samples[kStride * kStride];
  };
  const Plane& ref_;
  int x_, y_, size_, cx_, cy_;
  bool rnd_;
  Window windows_[3];
};

class Searcher {
 public:
  Searcher(const Plane& source, const Plane& ref, int x, int y, int size, const MvPredictor& pred,
           const SearchParams& params)
      : source_(source),
        ref_(ref),
        x_(x),
        y_(y),
        size_(size),
        pred_(pred),
        p_(params),
        mvBits_(params.mvTable, true, params.quarterPel, params.range) {
    const int rx = params.range.rangeX();
    const int ry = params.range.rangeY();
    // Integer positions the decoder does not clamp, inside the MV range.
    minX_ = std::max(-16 - x, -rx / 4 + 1);
    maxX_ = std::min(ref.width() - x, rx / 4 - 2);
    minY_ = std::max(-16 - y, -ry / 4 + 1);
    maxY_ = std::min(ref.height() - y, ry / 4 - 2);
  }

  int MvBits(int mvx, int mvy) {
    // Half-pel units halve with a constant divisor, which needs no division instruction.
    int dx = WrapMv(mvx - pred_.x, p_.range.rangeX());
    int dy = WrapMv(mvy - pred_.y, p_.range.rangeY());
    if (!p_.quarterPel) {
      dx /= 2;
      dy /= 2;
    }
    return mvBits_.Bits(dx, dy);
  }

  int Match(const uint8_t* block, int stride, bool fractional) const {
    const uint8_t* src = source_.Row(y_) + x_;
    const bool hadamard =
        p_.match == MatchMethod::kHadamard || (p_.match == MatchMethod::kAdaptive && fractional);
    if (!hadamard) {
      return Sad(src, source_.stride(), block, stride, size_, size_);
    }
    return Satd(src, source_.stride(), block, stride, size_, size_);
  }

  // Integer position in pixels.
  void TryInteger(int ix, int iy) {
    if (ix < minX_ || ix > maxX_ || iy < minY_ || iy > maxY_)
      return;
    const int mvx = ix * 4;
    const int mvy = iy * 4;
    if (mvx == best_.mvx && mvy == best_.mvy && best_.cost != INT_MAX)
      return;
    if (Seen(ix, iy))
      return;
    const int rate = Rate(mvx, mvy);
    if (rate >= best_.cost)
      return;
    const int d = Match(ref_.Row(y_ + iy) + x_ + ix, ref_.stride(), false);
    Consider(mvx, mvy, d, rate);
  }

  // The position's cost, or INT_MAX where it is not matched: outside the positions allowed, or
  // with a rate alone that reaches the best cost.
  int TryFractional(int mvx, int mvy, HalfPelWindows* windows = nullptr) {
    if ((mvx >> 2) < minX_ - 1 || (mvx >> 2) > maxX_ || (mvy >> 2) < minY_ - 1 ||
        (mvy >> 2) > maxY_) {
      return INT_MAX;
    }
    if (p_.unclampedEdges && ((mvx >> 2) < -16 - x_ || (mvy >> 2) < -16 - y_))
      return INT_MAX;
    const int rate = Rate(mvx, mvy);
    if (rate >= best_.cost)
      return INT_MAX;
    const uint8_t* pred = windows ? windows->Block(mvx, mvy) : nullptr;
    int stride = HalfPelWindows::kStride;
    uint8_t block[16 * 16];
    if (pred == nullptr) {
      PredictLuma(ref_, x_, y_, size_, mvx, mvy, p_.filter, p_.rnd, block, 16);
      pred = block;
      stride = 16;
    }
    const int distortion = Match(pred, stride, true) + ChromaMatch(mvx, mvy);
    Consider(mvx, mvy, distortion, rate);
    return distortion + rate;
  }

  void IntegerSearch(const MvCandidate* candidates, int count) {
    TryInteger(0, 0);
    TryInteger((pred_.x + 2) >> 2, (pred_.y + 2) >> 2);
    for (int i = 0; i < count; ++i) {
      TryInteger((candidates[i].x + 2) >> 2, (candidates[i].y + 2) >> 2);
    }
    const int startX = best_.mvx / 4;
    const int startY = best_.mvy / 4;
    // 8x8 blocks start from their macroblock's MV, found with the large pattern already.
    if (p_.complexity >= (size_ == 8 ? 3 : 2))
      LargeDiamond(startX, startY);
    SmallDiamond();
    if (p_.complexity >= 4)
      Exhaustive(p_.complexity >= 5 ? 4 : 2);
  }

  void SubPel() {
    if (!p_.fractional)
      return;
    MeasureAsFractional();
    Refine(2);
    if (!p_.quarterPel)
      return;
    if (p_.complexity >= 3 || p_.everyQuarterPel)
      Refine(1);
    else
      RefineCross(1);
  }

  const Motion& Best() const { return best_; }

  // SAD of both chroma blocks of a macroblock for its MV; 0 without chroma search.
  int ChromaMatch(int mvx, int mvy) const {
    if (p_.refChroma[0] == nullptr || size_ != 16)
      return 0;
    const int uvx = ChromaMv(mvx, p_.fastUvMc);
    const int uvy = ChromaMv(mvy, p_.fastUvMc);
    int sum = 0;
    for (int c = 0; c < 2; ++c) {
      uint8_t block[8 * 8];
      PredictChroma(*p_.refChroma[c], x_ / 2, y_ / 2, uvx, uvy, p_.rnd, block, 8);
      const Plane& src = *p_.sourceChroma[c];
      sum += Sad(src.Row(y_ / 2) + x_ / 2, src.stride(), block, 8, 8, 8);
    }
    return sum;
  }

 private:
  // The MV's share of the cost. Distortion is never negative, so a candidate whose rate alone
  // reaches the best cost cannot win, and its match need not be computed.
  int Rate(int mvx, int mvy) { return p_.lambda * MvBits(mvx, mvy); }

  // Whole-pel positions are matched by SAD on luma alone; fractional ones may be matched by the
  // Hadamard transform and on chroma too. The whole-pel best is measured again their way first,
  // or a fractional MV would have to beat a cost of another scale.
  void MeasureAsFractional() {
    const bool hadamard = p_.match == MatchMethod::kAdaptive;
    const bool chroma = p_.refChroma[0] != nullptr && size_ == 16;
    if ((!hadamard && !chroma) || best_.cost == INT_MAX)
      return;
    const int ix = best_.mvx >> 2;
    const int iy = best_.mvy >> 2;
    const int d =
        Match(ref_.Row(y_ + iy) + x_ + ix, ref_.stride(), true) + ChromaMatch(best_.mvx, best_.mvy);
    best_.distortion = d;
    best_.cost = d + Rate(best_.mvx, best_.mvy);
  }

  void Consider(int mvx, int mvy, int distortion, int rate) {
    const int cost = distortion + rate;
    if (cost < best_.cost) {
      best_ = {mvx, mvy, cost, distortion};
    }
  }

  // Whole-pel positions already tried. Trying one again cannot change the best: the best cost
  // has only gone down since, and the position costs what it did. A small direct-mapped table
  // of the positions, offset so that no position within +-32767 pixels packs to zero, which
  // marks a free slot; a position pushed out is just tried again.
  bool Seen(int ix, int iy) {
    const uint32_t key =
        ((static_cast<uint32_t>(ix) & 0xFFFF) << 16 | (static_cast<uint32_t>(iy) & 0xFFFF)) ^
        0x80008000u;
    uint32_t& slot =
        seen_[(static_cast<uint32_t>(ix) * 5 + static_cast<uint32_t>(iy) * 3) % kSeenSlots];
    if (slot == key)
      return true;
    slot = key;
    return false;
  }

  bool WithinRadius(int ix, int iy, int cx, int cy) const {
    return std::abs(ix - cx) <= p_.radius && std::abs(iy - cy) <= p_.radius;
  }

  void LargeDiamond(int cx, int cy) {
    static const int kPattern[8][2] = {{0, -2}, {1, -1}, {2, 0},  {1, 1},
                                       {0, 2},  {-1, 1}, {-2, 0}, {-1, -1}};
    for (int iteration = 0; iteration < 16; ++iteration) {
      const int bx = best_.mvx / 4;
      const int by = best_.mvy / 4;
      for (const auto& d : kPattern) {
        if (WithinRadius(bx + d[0], by + d[1], cx, cy))
          TryInteger(bx + d[0], by + d[1]);
      }
      if (best_.mvx / 4 == bx && best_.mvy / 4 == by)
        break;
    }
  }

  void SmallDiamond() {
    static const int kPattern[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (int iteration = 0; iteration < 32; ++iteration) {
      const int bx = best_.mvx / 4;
      const int by = best_.mvy / 4;
      for (const auto& d : kPattern)
        TryInteger(bx + d[0], by + d[1]);
      if (best_.mvx / 4 == bx && best_.mvy / 4 == by)
        break;
    }
  }

  void Exhaustive(int r) {
    const int bx = best_.mvx / 4;
    const int by = best_.mvy / 4;
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx)
        TryInteger(bx + dx, by + dy);
    }
  }

  void Refine(int step) {
    const int bx = best_.mvx;
    const int by = best_.mvy;
    // Around a whole-pel MV the half-pel step of the bicubic filter shares its windows.
    const bool shared =
        step == 2 && p_.filter == LumaFilter::kBicubic && (bx & 3) == 0 && (by & 3) == 0;
    HalfPelWindows windows(ref_, x_, y_, size_, bx, by, p_.rnd);
    for (int dy = -step; dy <= step; dy += step) {
      for (int dx = -step; dx <= step; dx += step) {
        if (dx != 0 || dy != 0)
          TryFractional(bx + dx, by + dy, shared ? &windows : nullptr);
      }
    }
  }

  // The four neighbours along the axes, then only the diagonal one between the better of each
  // pair: five interpolations instead of eight, where the error surface is smooth enough at
  // this step for the diagonal to lie on the side of the better axial ones.
  void RefineCross(int step) {
    const int bx = best_.mvx;
    const int by = best_.mvy;
    const int left = TryFractional(bx - step, by);
    const int right = TryFractional(bx + step, by);
    const int up = TryFractional(bx, by - step);
    const int down = TryFractional(bx, by + step);
    TryFractional(bx + (left < right ? -step : step), by + (up < down ? -step : step));
  }

  const Plane& source_;
  const Plane& ref_;
  int x_, y_, size_;
  const MvPredictor& pred_;
  const SearchParams& p_;
  int minX_, maxX_, minY_, maxY_;
  MvBitCounter mvBits_;
  Motion best_{0, 0, INT_MAX, INT_MAX};
  static constexpr uint32_t kSeenSlots = 64;
  uint32_t seen_[kSeenSlots] = {};
};

}  // namespace

Motion SearchMotion(const Plane& source, const Plane& ref, int x, int y, int size,
                    const MvPredictor& pred, const MvCandidate* candidates, int count,
                    const SearchParams& params) {
  Searcher s(source, ref, x, y, size, pred, params);
  s.IntegerSearch(candidates, count);
  s.SubPel();
  return s.Best();
}

}  // namespace vantrel::vc1
