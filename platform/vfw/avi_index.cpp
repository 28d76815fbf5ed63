#include "platform/vfw/avi_index.h"

#include <algorithm>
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

// A chunk's data must lie inside the file, and a sample must be countable in a LONG.
bool FitsFile(const SeekableFile& file, uint64_t offset, uint64_t size) {
  return offset <= file.Size() && size <= file.Size() - offset &&
         size <= static_cast<uint64_t>(std::numeric_limits<LONG>::max());
}

// Calls visit(entry) for `count` entries of `entrySize` bytes at `offset`, read in blocks.
template <typename Visit>
HRESULT ForEachEntry(const SeekableFile& file, uint64_t offset, uint64_t count, size_t entrySize,
                     Visit&& visit) {
  const uint64_t perBlock = std::max<uint64_t>(1, kReadBlock / entrySize);
  std::vector<BYTE> block(static_cast<size_t>(std::min(count, perBlock) * entrySize));
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min(count - done, perBlock);
    if (!file.ReadAt(offset + done * entrySize, block.data(), static_cast<size_t>(n * entrySize)))
      return AVIERR_FILEREAD;
    for (uint64_t i = 0; i < n; ++i) {
      const HRESULT hr = visit(block.data() + i * entrySize);
      if (FAILED(hr))
        return hr;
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
  std::vector<BYTE> entry(kIdx1EntrySize);
  for (uint64_t pos = offset; pos + kIdx1EntrySize <= offset + size; pos += kIdx1EntrySize) {
    if (!file.ReadAt(pos, entry.data(), entry.size()))
      return false;
    const DWORD id = ReadU32(entry.data());
    if (StreamNumberOf(id) < 0)
      continue;
    const DWORD chunkOffset = ReadU32(entry.data() + 8);
    const DWORD chunkSize = ReadU32(entry.data() + 12);
    for (const uint64_t candidate : {moviTypeOffset, uint64_t{0}}) {
      if (ChunkHeaderMatches(file, candidate + chunkOffset, id, chunkSize)) {
        *base = candidate;
        return true;
      }
    }
    return false;
  }
  return false;
}

HRESULT AddStandardEntry(const SeekableFile& file, uint64_t base, const BYTE* entry,
                         std::vector<ChunkRef>* chunks, uint64_t* budget) {
  const uint64_t offset = base + ReadU32(entry);
  const DWORD size = ReadU32(entry + 4) & ~kNotKeyFrame;
  if (!FitsFile(file, offset, size) || *budget == 0)
    return AVIERR_BADFORMAT;
  --*budget;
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
                          std::vector<ChunkRef>* chunks, uint64_t* budget) {
  BYTE raw[kOdmlHeaderSize];
  if (size < kOdmlHeaderSize || !file.ReadAt(offset, raw, sizeof(raw)))
    return AVIERR_BADFORMAT;
  const OdmlHeader header = ParseOdmlHeader(raw);
  if (header.indexType != kIndexOfChunks || !EntriesFit(header, size, 2) ||
      header.baseOffset > file.Size() || header.entries > *budget)
    return AVIERR_BADFORMAT;
  return ForEachEntry(file, offset + kOdmlHeaderSize, header.entries, header.longsPerEntry * 4u,
                      [&](const BYTE* entry) {
                        return AddStandardEntry(file, header.baseOffset, entry, chunks, budget);
                      });
}

// A super index: each entry names an `ix##` chunk by its offset. An index chunk named twice would
// repeat (or loop) the stream, so it is a bad format.
HRESULT ReadSuperIndex(const SeekableFile& file, const std::vector<BYTE>& indx,
                       const OdmlHeader& header, std::vector<ChunkRef>* chunks, uint64_t* budget) {
  if (header.longsPerEntry != 4 || !EntriesFit(header, indx.size(), 4))
    return AVIERR_BADFORMAT;
  std::set<uint64_t> seen;
  for (DWORD i = 0; i < header.entries; ++i) {
    const uint64_t offset = ReadU64(indx.data() + kOdmlHeaderSize + i * 16);
    if (offset == 0)
      continue;  // a reserved, unused entry
    BYTE chunkHeader[8];
    if (!seen.insert(offset).second || offset > file.Size() ||
        !file.ReadAt(offset, chunkHeader, sizeof(chunkHeader)))
      return AVIERR_BADFORMAT;
    const DWORD size = ReadU32(chunkHeader + 4);
    if (!FitsFile(file, offset + 8, size))
      return AVIERR_BADFORMAT;
    const HRESULT hr = ReadStandardIndex(file, offset + 8, size, chunks, budget);
    if (FAILED(hr))
      return hr;
  }
  return S_OK;
}

HRESULT ScanList(const SeekableFile& file, uint64_t begin, uint64_t end, bool inRecord,
                 StreamChunks* chunks) {
  const auto read = [&file](uint64_t offset, void* out, size_t n) {
    return file.ReadAt(offset, out, n);
  };
  return WalkChunks(read, begin, end, [&](const Chunk& chunk) {
    if (chunk.id == kListId && chunk.listType == kRec && !inRecord)
      return ScanList(file, chunk.ListBegin(), chunk.End(), true, chunks);
    const int stream = StreamNumberOf(chunk.id);
    if (stream < 0 || static_cast<size_t>(stream) >= chunks->size())
      return S_OK;
    if (!FitsFile(file, chunk.data, chunk.size))
      return AVIERR_BADFORMAT;
    (*chunks)[static_cast<size_t>(stream)].push_back({chunk.data, chunk.size});
    return S_OK;
  });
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
                 StreamChunks* chunks, bool* usable) {
  uint64_t base = 0;
  *usable = FindIdx1Base(file, offset, size, moviTypeOffset, &base);
  if (!*usable)
    return S_OK;
  return ForEachEntry(file, offset, size / kIdx1EntrySize, kIdx1EntrySize, [&](const BYTE* entry) {
    const int stream = StreamNumberOf(ReadU32(entry));
    if (stream < 0 || static_cast<size_t>(stream) >= chunks->size())
      return S_OK;
    const uint64_t data = base + ReadU32(entry + 8) + 8;
    const DWORD dataSize = ReadU32(entry + 12);
    if (!FitsFile(file, data, dataSize))
      return AVIERR_BADFORMAT;
    (*chunks)[static_cast<size_t>(stream)].push_back({data, dataSize});
    return S_OK;
  });
}

HRESULT ReadOpenDmlIndex(const SeekableFile& file, const std::vector<BYTE>& indx,
                         std::vector<ChunkRef>* chunks, uint64_t* budget) {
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

HRESULT ScanMovi(const SeekableFile& file, const std::vector<MoviList>& movi,
                 StreamChunks* chunks) {
  for (const MoviList& list : movi) {
    const HRESULT hr = ScanList(file, list.typeOffset + 4, list.end, false, chunks);
    if (FAILED(hr))
      return hr;
  }
  return S_OK;
}

}  // namespace vfw
