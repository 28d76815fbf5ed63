/*
 * Stores integers lowest byte first, whatever the host's byte order, and builds sized objects by
 * reserving the size field and filling it in at scope end.
 */
#include "platform/wmf/asf/byte_writer.h"

namespace wmf::asf {

void ByteWriter::Little(uint64_t v, int size) {
  for (int i = 0; i < size; ++i)
    bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::Put(size_t at, uint64_t v, int size) {
  for (int i = 0; i < size; ++i)
    bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void ByteWriter::Guid(const GUID& g) {
  U32(g.Data1);
  U16(g.Data2);
  U16(g.Data3);
  Bytes(g.Data4, sizeof(g.Data4));
}

void ByteWriter::Utf16z(const std::u16string& text) {
  for (char16_t c : text)
    U16(c);
  U16(0);
}

ObjectScope::ObjectScope(ByteWriter& out, const GUID& id) : out_(out), start_(out.Size()) {
  out_.Guid(id);
  out_.U64(0);
}

ObjectScope::~ObjectScope() {
  // The size follows the 16-byte GUID and counts the 24-byte start too: 8 bytes of content give
  // 32.
  out_.PatchU64(start_ + 16, out_.Size() - start_);
}

}  // namespace wmf::asf
