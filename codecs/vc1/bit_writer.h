// Bits most significant first into a growing byte buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

class BitWriter {
 public:
  void Put(uint32_t value, int bits);  // the low `bits` bits of value, bits <= 32
  void Put(const VlcCode& code) { Put(code.code, code.length); }
  void PutBit(bool bit) { Put(bit ? 1 : 0, 1); }
  int64_t BitCount() const { return static_cast<int64_t>(bytes_.size()) * 8 + used_; }
  // Pads the last byte with zero bits and hands the bytes over.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> bytes_;
  uint32_t pending_ = 0;
  int used_ = 0;  // bits in pending_
};

}  // namespace vantrel::vc1
