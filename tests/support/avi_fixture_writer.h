// Writes small AVI files for tests: describe the streams and their chunks, write them to a path,
// and compare what a reader returns with the chunks described. Also breaks written files on
// purpose, at the places the returned layout records.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/media_formats.h"
#include "platform/win32/types.h"

namespace avi_fixture {

using Bytes = std::vector<BYTE>;

constexpr DWORD kVideo = MakeFourCC('v', 'i', 'd', 's');
constexpr DWORD kAudio = MakeFourCC('a', 'u', 'd', 's');

struct Stream {
  DWORD type = kVideo;
  DWORD handler = 0;
  Bytes format;  // `strf`, written byte for byte
  DWORD scale = 1;
  DWORD rate = 25;
  DWORD start = 0;
  DWORD sampleSize = 0;  // audio: the bytes of one sample frame
  DWORD quality = 0xFFFFFFFFu;
  RECT frame{};
  std::string name;                   // `strn`, written when not empty
  std::string chunkSuffix = "dc";     // the chunk id after the stream number: "dc", "db", "wb"
  std::vector<Bytes> chunks;          // the payload, one entry per chunk; empty: a dropped frame
  std::optional<DWORD> headerLength;  // written as dwLength instead of the real length
  DWORD headerSize = 56;              // bytes of `strh` written (48 leaves out the rectangle)
};

enum class Index {
  kIdx1,          // offsets from the `movi` list
  kIdx1Absolute,  // offsets from the start of the file
  kNone,
  kOpenDml,  // `indx` super indexes, `ix##` chunks in every RIFF, and `idx1` for the first RIFF
};

// Test output names the index kind.
std::ostream& operator<<(std::ostream& os, Index index);

struct Options {
  Index index = Index::kIdx1;
  size_t roundsPerRiff = 3;  // OpenDML: rounds of chunks (one of each stream) per RIFF
  uint64_t sparseGap = 0;    // OpenDML: bytes left as a hole before each `RIFF AVIX`'s data
  bool recordLists = false;  // each round of chunks in a `LIST rec `
};

// File offsets of what was written (chunk and list headers).
struct Layout {
  uint64_t fileSize = 0;
  uint64_t hdrl = 0;
  std::vector<uint64_t> strh;
  std::vector<uint64_t> strf;
  std::vector<uint64_t> indx;
  std::vector<uint64_t> riff;
  std::vector<uint64_t> movi;
  uint64_t idx1 = 0;  // 0 when there is none
  std::vector<uint64_t> ix;
  std::vector<std::vector<uint64_t>> chunks;  // per stream
};

// Throws std::runtime_error when the file cannot be written.
Layout WriteAvi(const std::string& path, const std::vector<Stream>& streams,
                const Options& options = {});

// Deterministic bytes that differ with the seed.
Bytes Pattern(size_t size, uint32_t seed);
// Every chunk of a stream, concatenated.
Bytes Payload(const Stream& stream);

// Uncompressed RGB (1, 4, 8, 16, 24 or 32 bits) with a palette up to 8 bits and rows padded to
// 4 bytes; a negative height is a top-down bitmap.
Stream RgbVideo(LONG width, LONG height, WORD bitCount, int frames);
// YUY2, YV12 or I420 frames.
Stream YuvVideo(DWORD fourcc, LONG width, LONG height, int frames);

enum class WaveRecord {
  kWaveFormatEx,   // 18 bytes, cbSize 0
  kPcmWaveFormat,  // 16 bytes, no cbSize
  kExtensible,     // 40 bytes, WAVE_FORMAT_EXTENSIBLE with the tag as its sub-format
};
// PCM (tag 1) or float (tag 3) audio in chunks of `samplesPerChunk` sample frames.
Stream Audio(WORD formatTag, WaveRecord record, DWORD rate, WORD channels, WORD bits, DWORD samples,
             DWORD samplesPerChunk);

enum class Breakage {
  kEmpty,                // no bytes at all
  kNotRiff,              // the first four bytes are not "RIFF"
  kTruncatedHeaders,     // cut inside `hdrl`
  kTruncatedData,        // cut inside the first `movi`
  kRiffSizeHuge,         // the first RIFF claims far more than the file holds
  kHeaderListPastRiff,   // `hdrl` claims more than its RIFF holds
  kChunkPastList,        // stream 0's first chunk claims more than its `movi` holds
  kIdx1OffsetOutside,    // an `idx1` entry (not the first) points past the end of the file
  kIdx1SizeOutside,      // an `idx1` entry (not the first) claims bytes past the end
  kFormatMissing,        // stream 0 has no `strf`
  kStartHuge,            // stream 0's dwStart is near 2^32
  kSuperIndexRepeated,   // stream 0's super index names its first `ix##` twice
  kSuperIndexCountHuge,  // stream 0's super index claims 2^32 - 1 entries
  kSuperIndexOutside,    // stream 0's super index points past the end of the file
  kIxBaseOutside,        // the first `ix##`'s base offset is past the end of the file
  kIxCountHuge,          // the first `ix##` claims more entries than it holds
  kSuperIndexUnused,     // stream 0's super index lists nothing, as if never filled (not broken:
                         // a reader falls back to idx1)
};
void Break(const std::string& path, const Layout& layout, Breakage breakage);

}  // namespace avi_fixture
