// Bits most significant first into a growing byte buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

class BitWriter {
 public:
  BitWriter() = default;
  // A writer that only counts, for the cost of a trial coding.
  static BitWriter Counter() {
    BitWriter w;
    w.counting_ = true;
    return w;
  }

  void Put(uint32_t value, int bits) {  // the low `bits` bits of value, bits <= 32
    if (counting_)
      counted_ += bits > 0 ? bits : 0;
    else
      Append(value, bits);
  }
  void Put(const VlcCode& code) { Put(code.code, code.length); }
  // A counter takes the size of what a writer would have written, found without writing it.
  bool Counting() const { return counting_; }
  void Count(int bits) { counted_ += bits; }
  void PutBit(bool bit) { Put(bit ? 1 : 0, 1); }
  int64_t BitCount() const { return static_cast<int64_t>(bytes_.size()) * 8 + used_ + counted_; }
  // The bits of another writer after these, as if they had been put here.
  void Put(const BitWriter& other);
  // Pads the last byte with zero bits and hands the bytes over.
  std::vector<uint8_t> Finish();

 private:
  void Append(uint32_t value, int bits);

  bool counting_ = false;
  int64_t counted_ = 0;
  std::vector<uint8_t> bytes_;
  uint32_t pending_ = 0;
  int used_ = 0;  // bits in pending_
};

}  // namespace vantrel::vc1
