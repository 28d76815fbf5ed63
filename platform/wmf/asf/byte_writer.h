// Little-endian fields appended to a byte buffer, as every ASF structure stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/guid.h"

namespace wmf::asf {

class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) { Little(v, 2); }
  void U32(uint32_t v) { Little(v, 4); }
  void U64(uint64_t v) { Little(v, 8); }
  void Guid(const GUID& g);
  void Bytes(const uint8_t* data, size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
  void Bytes(const std::vector<uint8_t>& data) { Bytes(data.data(), data.size()); }
  void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  // UTF-16LE code units followed by a terminating zero.
  void Utf16z(const std::u16string& text);
  // Overwrites a field written earlier, e.g. a size known only once what follows is written.
  void PatchU32(size_t at, uint32_t v) { Put(at, v, 4); }
  void PatchU64(size_t at, uint64_t v) { Put(at, v, 8); }

  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Data() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  void Little(uint64_t v, int size);
  void Put(size_t at, uint64_t v, int size);

  std::vector<uint8_t> bytes_;
};

// An object: its GUID and a size field patched to cover everything written until the scope ends.
class ObjectScope {
 public:
  ObjectScope(ByteWriter& out, const GUID& id);
  ObjectScope(const ObjectScope&) = delete;
  ObjectScope& operator=(const ObjectScope&) = delete;
  ~ObjectScope();

 private:
  ByteWriter& out_;
  size_t start_;
};

}  // namespace wmf::asf
