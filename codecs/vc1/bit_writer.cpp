#include "codecs/vc1/bit_writer.h"

namespace vantrel::vc1 {

void BitWriter::Append(uint32_t value, int bits) {
  if (bits <= 0)
    return;
  // At most 7 pending bits and 32 new ones: a 64-bit accumulator holds them, whole bytes leave.
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  uint64_t acc = (static_cast<uint64_t>(pending_) << bits) | (value & mask);
  used_ += bits;
  while (used_ >= 8) {
    used_ -= 8;
    bytes_.push_back(static_cast<uint8_t>(acc >> used_));
  }
  pending_ = static_cast<uint32_t>(acc & ((uint64_t{1} << used_) - 1));
}

void BitWriter::Put(const BitWriter& other) {
  if (counting_) {
    counted_ += other.BitCount();
    return;
  }
  if (used_ == 0) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
  } else {
    // Each byte splits across two: its high bits end the pending byte, its low bits start the
    // next one.
    const int keep = 8 - used_;
    bytes_.reserve(bytes_.size() + other.bytes_.size() + 1);
    for (const uint8_t byte : other.bytes_) {
      bytes_.push_back(static_cast<uint8_t>((pending_ << keep) | (byte >> used_)));
      pending_ = byte & ((1u << used_) - 1);
    }
  }
  Append(other.pending_, other.used_);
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
