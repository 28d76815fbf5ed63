// Where each stream's chunks lie: from `idx1`, from OpenDML indexes (`indx` and `ix##`), or from a
// scan of the `movi` lists. Only the positions are kept in memory, never the media data.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vfw/seekable_file.h"
#include "platform/vfw/vfw.h"

namespace vfw {

// The data of one chunk: file offset and byte count.
struct ChunkRef {
  uint64_t offset;
  DWORD size;
};
using StreamChunks = std::vector<std::vector<ChunkRef>>;  // indexed by stream number

// A `movi` list: the offset of its type field (the base of relative `idx1` offsets) and its end.
struct MoviList {
  uint64_t typeOffset;
  uint64_t end;
};

// The stream number of a data chunk id ("01wb" -> 1), or -1 for other chunks (lists, palette
// changes, index chunks).
int StreamNumberOf(DWORD chunkId);

// Reads an `idx1` chunk's data. Its offsets count from the first `movi` list or from the start of
// the file, whichever its first entry fits; when it fits neither, *usable is false and the index
// is ignored. Entries of a usable index that point outside the file (a file cut short) are left
// out, and *damaged is set.
HRESULT ReadIdx1(const SeekableFile& file, uint64_t offset, DWORD size, uint64_t moviTypeOffset,
                 StreamChunks* chunks, bool* usable, bool* damaged);

// What the OpenDML indexes of all streams share. Index chunks may overlap in a crafted file, so
// their entries share a budget (every real chunk takes at least 8 bytes of the file); running out
// is a bad format. In a file known to be cut short, index chunks and entries past its end are
// left out and set `damaged`; elsewhere they are a bad format.
struct OpenDmlBudget {
  uint64_t entries = 0;
  bool cutShort = false;
  bool damaged = false;
};

// Reads a stream's `indx` chunk: a super index of `ix##` chunks, or a standard index itself.
HRESULT ReadOpenDmlIndex(const SeekableFile& file, const std::vector<BYTE>& indx,
                         std::vector<ChunkRef>* chunks, OpenDmlBudget* budget);

// Collects the data chunks of the `movi` lists in file order, descending into `rec ` lists. Runs
// of zeros or garbage are skipped to the next chunk id that could start a chunk, and a chunk cut
// off by the end of its list ends the scan; either sets *damaged.
HRESULT ScanMovi(const SeekableFile& file, const std::vector<MoviList>& movi, StreamChunks* chunks,
                 bool* damaged);

}  // namespace vfw
