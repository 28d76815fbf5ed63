#include "platform/vfw/avi_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "platform/vfw/riff_chunks.h"

namespace vfw {
namespace {

constexpr DWORD kRec = MakeFourCC('r', 'e', 'c', ' ');
constexpr size_t kIdx1EntrySize = 16;
constexpr size_t kOdmlHeaderSize = 24;
constexpr BYTE kIndexOfIndexes = 0;
constexpr BYTE kIndexOfChunks = 1;
constexpr DWORD kNotKeyFrame = 0x80000000u;
constexpr size_t kReadBlock = 64 * 1024;
constexpr size_t kScanBlock = 1024 * 1024;
constexpr DWORD kJunk = MakeFourCC('J', 'U', 'N', 'K');
constexpr DWORD kIdx1 = MakeFourCC('i', 'd', 'x', '1');

// Reads the file through one large block, for scans that take a few bytes at a time.
class BlockReader {
 public:
  explicit BlockReader(const SeekableFile& file) : file_(file) {}

  // True when all `n` bytes at `offset` were read.
  bool Read(uint64_t offset, void* out, size_t n) {
    const BYTE* bytes = Bytes(offset, n);
    if (bytes == nullptr)
      return false;
    std::memcpy(out, bytes, n);
    return true;
  }

  // The bytes at `offset` that the block holds, at least `n` of them (null when the file has
  // fewer); *available says how many.
  const BYTE* Bytes(uint64_t offset, size_t n, size_t* available = nullptr) {
    if (offset < base_ || offset + n > base_ + block_.size()) {
      if (offset > file_.Size() || file_.Size() - offset < n)
        return nullptr;
      block_.resize(
          static_cast<size_t>(std::min<uint64_t>(std::max(kScanBlock, n), file_.Size() - offset)));
      if (!file_.ReadAt(offset, block_.data(), block_.size())) {
        block_.clear();
        return nullptr;
      }
      base_ = offset;
    }
    if (available != nullptr)
      *available = static_cast<size_t>(base_ + block_.size() - offset);
    return block_.data() + (offset - base_);
  }

 private:
  const SeekableFile& file_;
  std::vector<BYTE> block_;
  uint64_t base_ = 0;
};

bool IsDataChunkId(DWORD id) {
  const auto letter = [](BYTE c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const BYTE c2 = static_cast<BYTE>(id >> 16);
  const BYTE c3 = static_cast<BYTE>(id >> 24);
  return StreamNumberOf(id) >= 0 && letter(c2) && letter(c3);
}

// An id a chunk inside `movi` may have: a stream's data, a list, padding or an index.
bool IsMoviChunkId(DWORD id) {
  return IsDataChunkId(id) || id == kListId || id == kJunk || id == kIdx1 ||
         ((id & 0xFFFF) == MakeFourCC('i', 'x', 0, 0));
}

// The next word-aligned offset in [pos, end) where a `movi` chunk id stands; `end` when none.
// Runs of zeros (holes in a sparse file) pass a page at a time.
uint64_t Resync(BlockReader& in, uint64_t pos, uint64_t end) {
  static const BYTE kZeros[4096] = {};
  pos += pos & 1;
  while (pos + 8 <= end) {
    size_t available = 0;
    const BYTE* bytes = in.Bytes(pos, 8, &available);
    if (bytes == nullptr)
      return end;
    available = static_cast<size_t>(std::min<uint64_t>(available, end - pos));
    size_t i = 0;
    for (; i + 8 <= available; i += 2) {
      if (i % sizeof kZeros == 0 && available - i >= sizeof kZeros &&
          std::memcmp(bytes + i, kZeros, sizeof kZeros) == 0) {
        i += sizeof kZeros - 2;
        continue;
      }
      if (IsMoviChunkId(ReadU32(bytes + i)))
        return pos + i;
    }
    pos += i;
  }
  return end;
}

// A chunk's data must lie inside the file, and a sample must be countable in a LONG.
bool FitsFile(const SeekableFile& file, uint64_t offset, uint64_t size) {
  return offset <= file.Size() && size <= file.Size() - offset &&
         size <= static_cast<uint64_t>(std::numeric_limits<LONG>::max());
}

// Calls visit(entry) for `count` entries of `entrySize` bytes at `offset`, read in blocks; visit
// returns S_OK to go on, S_FALSE to stop, or a failure that is passed on. With skipZeros, blocks
// of zeros only (holes in a sparse file) are passed over: their entries must mean nothing.
template <typename Visit>
HRESULT ForEachEntry(const SeekableFile& file, uint64_t offset, uint64_t count, size_t entrySize,
                     Visit&& visit, bool skipZeros = false) {
  static const BYTE kZeros[kReadBlock] = {};
  const uint64_t perBlock = std::max<uint64_t>(1, kReadBlock / entrySize);
  std::vector<BYTE> block(static_cast<size_t>(std::min(count, perBlock) * entrySize));
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min(count - done, perBlock);
    const size_t bytes = static_cast<size_t>(n * entrySize);
    if (!file.ReadAt(offset + done * entrySize, block.data(), bytes))
      return AVIERR_FILEREAD;
    if (skipZeros && bytes <= sizeof kZeros && std::memcmp(block.data(), kZeros, bytes) == 0) {
      done += n;
      continue;
    }
    for (uint64_t i = 0; i < n; ++i) {
      const HRESULT hr = visit(block.data() + i * entrySize);
      if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    }
    done += n;
  }
  return S_OK;
}

bool ChunkHeaderMatches(const SeekableFile& file, uint64_t offset, DWORD id, DWORD size) {
  BYTE header[8];
  return file.ReadAt(offset, header, sizeof(header)) && ReadU32(header) == id &&
         ReadU32(header + 4) == size;
}

// The base that makes idx1 offsets point at chunk headers, judged by the first data entry.
bool FindIdx1Base(const SeekableFile& file, uint64_t offset, DWORD size, uint64_t moviTypeOffset,
                  uint64_t* base) {
  bool found = false;
  const HRESULT hr = ForEachEntry(
      file, offset, size / kIdx1EntrySize, kIdx1EntrySize,
      [&](const BYTE* entry) {
        const DWORD id = ReadU32(entry);
        if (StreamNumberOf(id) < 0)
          return S_OK;
        const DWORD chunkOffset = ReadU32(entry + 8);
        const DWORD chunkSize = ReadU32(entry + 12);
        for (const uint64_t candidate : {moviTypeOffset, uint64_t{0}}) {
          if (ChunkHeaderMatches(file, candidate + chunkOffset, id, chunkSize)) {
            *base = candidate;
            found = true;
            break;
          }
        }
        return S_FALSE;
      },
      true);
  return SUCCEEDED(hr) && found;
}

// Whether what lies past the end of the file is left out (and counted as damage) rather than a
// bad format.
bool LeftOut(OpenDmlBudget* budget) {
  budget->damaged = budget->damaged || budget->cutShort;
  return budget->cutShort;
}

HRESULT AddStandardEntry(const SeekableFile& file, uint64_t base, const BYTE* entry,
                         std::vector<ChunkRef>* chunks, OpenDmlBudget* budget) {
  const uint64_t offset = base + ReadU32(entry);
  const DWORD size = ReadU32(entry + 4) & ~kNotKeyFrame;
  if (!FitsFile(file, offset, size))
    return LeftOut(budget) ? S_OK : AVIERR_BADFORMAT;
  if (budget->entries == 0)
    return AVIERR_BADFORMAT;
  --budget->entries;
  chunks->push_back({offset, size});
  return S_OK;
}

struct OdmlHeader {
  WORD longsPerEntry;
  BYTE indexType;
  DWORD entries;
  uint64_t baseOffset;  // standard indexes only
};

OdmlHeader ParseOdmlHeader(const BYTE* p) {
  return {ReadU16(p), p[3], ReadU32(p + 4), ReadU64(p + 12)};
}

// The header's entries must fit in the chunk's `size` bytes.
bool EntriesFit(const OdmlHeader& header, uint64_t size, WORD minLongs) {
  if (header.longsPerEntry < minLongs || size < kOdmlHeaderSize)
    return false;
  return header.entries <= (size - kOdmlHeaderSize) / (header.longsPerEntry * 4u);
}

// A standard index (`ix##`) whose header is at `offset` in the file.
HRESULT ReadStandardIndex(const SeekableFile& file, uint64_t offset, uint64_t size,
                          std::vector<ChunkRef>* chunks, OpenDmlBudget* budget) {
  BYTE raw[kOdmlHeaderSize];
  if (size < kOdmlHeaderSize || !file.ReadAt(offset, raw, sizeof(raw)))
    return AVIERR_BADFORMAT;
  const OdmlHeader header = ParseOdmlHeader(raw);
  if (header.indexType != kIndexOfChunks || !EntriesFit(header, size, 2) ||
      header.baseOffset > file.Size() || header.entries > budget->entries)
    return AVIERR_BADFORMAT;
  return ForEachEntry(file, offset + kOdmlHeaderSize, header.entries, header.longsPerEntry * 4u,
                      [&](const BYTE* entry) {
                        return AddStandardEntry(file, header.baseOffset, entry, chunks, budget);
                      });
}

// A super index: each entry names an `ix##` chunk by its offset. An index chunk named twice would
// repeat (or loop) the stream, so it is a bad format.
HRESULT ReadSuperIndex(const SeekableFile& file, const std::vector<BYTE>& indx,
                       const OdmlHeader& header, std::vector<ChunkRef>* chunks,
                       OpenDmlBudget* budget) {
  if (header.longsPerEntry != 4 || !EntriesFit(header, indx.size(), 4))
    return AVIERR_BADFORMAT;
  std::set<uint64_t> seen;
  for (DWORD i = 0; i < header.entries; ++i) {
    const uint64_t offset = ReadU64(indx.data() + kOdmlHeaderSize + i * 16);
    if (offset == 0)
      continue;  // a reserved, unused entry
    if (!seen.insert(offset).second)
      return AVIERR_BADFORMAT;
    BYTE chunkHeader[8];
    if (!file.ReadAt(offset, chunkHeader, sizeof(chunkHeader))) {
      if (LeftOut(budget))
        continue;
      return AVIERR_BADFORMAT;
    }
    const DWORD size = ReadU32(chunkHeader + 4);
    if (!FitsFile(file, offset + 8, size)) {
      if (LeftOut(budget))
        continue;
      return AVIERR_BADFORMAT;
    }
    const HRESULT hr = ReadStandardIndex(file, offset + 8, size, chunks, budget);
    if (FAILED(hr))
      return hr;
  }
  return S_OK;
}

void ScanList(BlockReader& in, uint64_t begin, uint64_t end, bool inRecord, StreamChunks* chunks,
              bool* damaged) {
  uint64_t pos = begin;
  while (pos < end && end - pos >= 8) {
    BYTE header[12];
    if (!in.Read(pos, header, 8))
      break;
    const DWORD id = ReadU32(header);
    const DWORD size = ReadU32(header + 4);
    if (!IsMoviChunkId(id)) {
      *damaged = true;
      pos = Resync(in, pos + 2, end);
      continue;
    }
    const uint64_t data = pos + 8;
    if (size > end - data || size > static_cast<DWORD>(std::numeric_limits<LONG>::max())) {
      *damaged = true;  // cut off: what follows is lost
      return;
    }
    if (id == kListId && size >= 4 && in.Read(data, header + 8, 4) && ReadU32(header + 8) == kRec &&
        !inRecord) {
      ScanList(in, data + 4, data + size, true, chunks, damaged);
    } else if (const int stream = StreamNumberOf(id);
               IsDataChunkId(id) && static_cast<size_t>(stream) < chunks->size()) {
      (*chunks)[static_cast<size_t>(stream)].push_back({data, size});
    }
    pos = data + size + (size & 1);
  }
}

}  // namespace

int StreamNumberOf(DWORD chunkId) {
  const char c0 = static_cast<char>(chunkId & 0xFF);
  const char c1 = static_cast<char>((chunkId >> 8) & 0xFF);
  const char c2 = static_cast<char>((chunkId >> 16) & 0xFF);
  const char c3 = static_cast<char>(chunkId >> 24);
  if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9' || (c2 == 'p' && c3 == 'c'))
    return -1;
  return (c0 - '0') * 10 + (c1 - '0');
}

HRESULT ReadIdx1(const SeekableFile& file, uint64_t offset, DWORD size, uint64_t moviTypeOffset,
                 StreamChunks* chunks, bool* usable, bool* damaged) {
  uint64_t base = 0;
  *usable = FindIdx1Base(file, offset, size, moviTypeOffset, &base);
  if (!*usable)
    return S_OK;
  return ForEachEntry(
      file, offset, size / kIdx1EntrySize, kIdx1EntrySize,
      [&](const BYTE* entry) {
        const int stream = StreamNumberOf(ReadU32(entry));
        if (stream < 0 || static_cast<size_t>(stream) >= chunks->size())
          return S_OK;
        const uint64_t data = base + ReadU32(entry + 8) + 8;
        const DWORD dataSize = ReadU32(entry + 12);
        if (!FitsFile(file, data, dataSize)) {
          *damaged = true;
          return S_OK;
        }
        (*chunks)[static_cast<size_t>(stream)].push_back({data, dataSize});
        return S_OK;
      },
      true);
}

HRESULT ReadOpenDmlIndex(const SeekableFile& file, const std::vector<BYTE>& indx,
                         std::vector<ChunkRef>* chunks, OpenDmlBudget* budget) {
  if (indx.size() < kOdmlHeaderSize)
    return AVIERR_BADFORMAT;
  const OdmlHeader header = ParseOdmlHeader(indx.data());
  if (header.indexType == kIndexOfIndexes)
    return ReadSuperIndex(file, indx, header, chunks, budget);
  if (header.indexType != kIndexOfChunks || !EntriesFit(header, indx.size(), 2) ||
      header.baseOffset > file.Size())
    return AVIERR_BADFORMAT;
  for (DWORD i = 0; i < header.entries; ++i) {
    const BYTE* entry = indx.data() + kOdmlHeaderSize + i * header.longsPerEntry * 4u;
    const HRESULT hr = AddStandardEntry(file, header.baseOffset, entry, chunks, budget);
    if (FAILED(hr))
      return hr;
  }
  return S_OK;
}

HRESULT ScanMovi(const SeekableFile& file, const std::vector<MoviList>& movi, StreamChunks* chunks,
                 bool* damaged) {
  BlockReader in(file);
  for (const MoviList& list : movi)
    ScanList(in, list.typeOffset + 4, list.end, false, chunks, damaged);
  return S_OK;
}

}  // namespace vfw
