// RIFF chunks: little-endian fields and a walk over the chunks of a range, for the file and for
// header lists held in memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/vfw/vfw.h"

namespace vfw {

constexpr DWORD kRiffId = MakeFourCC('R', 'I', 'F', 'F');
constexpr DWORD kListId = MakeFourCC('L', 'I', 'S', 'T');

inline WORD ReadU16(const BYTE* p) {
  return static_cast<WORD>(p[0] | (p[1] << 8));
}
inline DWORD ReadU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
inline uint64_t ReadU64(const BYTE* p) {
  return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}

struct Chunk {
  DWORD id;
  DWORD size;      // bytes of data, a list's type included
  uint64_t data;   // offset of the data
  DWORD listType;  // for RIFF and LIST chunks, else 0
  uint64_t End() const { return data + size; }
  // Where a list's children start.
  uint64_t ListBegin() const { return data + 4; }
};

// Calls visit(chunk) for each chunk in [begin, end); read(offset, buffer, n) fetches header bytes.
// A chunk reaching past `end` is a bad format, unless `cut` is given: then it is visited as
// holding what is there, *cut is set and the walk ends. A list too short for its type is a bad
// format. A missing pad byte after the last chunk, and fewer than 8 stray bytes at the end, are
// tolerated. visit returns S_OK to go on, S_FALSE to stop, or a failure that is passed on.
template <typename Read, typename Visit>
HRESULT WalkChunks(Read&& read, uint64_t begin, uint64_t end, Visit&& visit, bool* cut = nullptr) {
  uint64_t pos = begin;
  while (pos < end && end - pos >= 8) {
    BYTE header[12];
    if (!read(pos, header, 8))
      return AVIERR_FILEREAD;
    Chunk chunk{ReadU32(header), ReadU32(header + 4), pos + 8, 0};
    const bool cutHere = chunk.size > end - chunk.data;
    if (cutHere && cut == nullptr)
      return AVIERR_BADFORMAT;
    if (cutHere)
      chunk.size = static_cast<DWORD>(end - chunk.data);
    if (chunk.id == kRiffId || chunk.id == kListId) {
      if (chunk.size < 4)
        return AVIERR_BADFORMAT;
      if (!read(chunk.data, header + 8, 4))
        return AVIERR_FILEREAD;
      chunk.listType = ReadU32(header + 8);
    }
    const HRESULT hr = visit(chunk);
    if (hr != S_OK)
      return FAILED(hr) ? hr : S_OK;
    if (cutHere) {
      *cut = true;
      return S_OK;
    }
    pos = chunk.End() + (chunk.size & 1);
  }
  return S_OK;
}

// A reader of header bytes from a block in memory whose first byte is at file offset `base`.
struct MemoryReader {
  const BYTE* bytes;
  uint64_t base;
  uint64_t size;
  bool operator()(uint64_t offset, void* out, size_t n) const {
    if (offset < base || offset - base > size || n > size - (offset - base))
      return false;
    std::memcpy(out, bytes + (offset - base), n);
    return true;
  }
};

}  // namespace vfw
