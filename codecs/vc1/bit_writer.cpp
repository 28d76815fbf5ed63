#include "codecs/vc1/bit_writer.h"

namespace vantrel::vc1 {

void BitWriter::Put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    pending_ = (pending_ << 1) | ((value >> i) & 1);
    if (++used_ == 8) {
      bytes_.push_back(static_cast<uint8_t>(pending_));
      pending_ = 0;
      used_ = 0;
    }
  }
}

std::vector<uint8_t> BitWriter::Finish() {
  if (used_ > 0) {
    bytes_.push_back(static_cast<uint8_t>(pending_ << (8 - used_)));
    pending_ = 0;
    used_ = 0;
  }
  return std::move(bytes_);
}

}  // namespace vantrel::vc1
