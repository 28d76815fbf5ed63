/*
 * Builds AVI files from in-memory streams and can then damage them in defined ways. RgbVideo,
 * YuvVideo and Audio make streams with repeatable payloads; WriteAvi passes them to an AviWriter,
 * which writes nested RIFF chunks, patches their sizes afterwards and records the offset of each
 * part in a Layout. Break takes that Layout to find the field to overwrite or the place to cut, so
 * it must belong to the same, still unchanged file. Integers and structs are written straight from
 * memory, which presumes a little-endian host. File failures are thrown as exceptions.
 */
#include "tests/support/avi_fixture_writer.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace avi_fixture {
namespace {

constexpr DWORD kAvihFlagHasIndex = 0x10;
constexpr DWORD kAvihFlagInterleaved = 0x100;
constexpr DWORD kIndexFlagList = 0x01;
constexpr DWORD kIndexFlagKeyFrame = 0x10;
// The part of an index chunk before its entries: 2 + 2 + 4 + 4 + 12 bytes. A super-index entry is
// an 8-byte offset, a 4-byte size and a 4-byte duration.
constexpr size_t kOdmlHeaderSize = 24;
constexpr size_t kSuperEntrySize = 16;

DWORD Id(const char* text) {
  return MakeFourCC(text[0], text[1], text[2], text[3]);
}

// Stream 12 with suffix "dc" gives "12dc". Two digits leave room for streams 0 to 99, and the
// suffix must have two characters.
DWORD ChunkId(size_t stream, const std::string& suffix) {
  return MakeFourCC(static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10),
                    suffix[0], suffix[1]);
}

// Owns the output file and throws on a failed write or seek. The destructor closes without
// checking, so Close must be called for an error in the last flush to be noticed.
class FileWriter {
 public:
  explicit FileWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr)
      throw std::runtime_error("cannot write " + path);
  }
  ~FileWriter() {
    if (file_ != nullptr)
      std::fclose(file_);
  }

  uint64_t Tell() const { return static_cast<uint64_t>(ftello(file_)); }
  void Bytes(const void* data, size_t size) {
    // A size of 0 returns before fwrite, so an empty chunk may pass a null pointer.
    if (size != 0 && std::fwrite(data, 1, size, file_) != size)
      throw std::runtime_error("short write");
  }
  void U16(WORD value) { Bytes(&value, 2); }
  void U32(DWORD value) { Bytes(&value, 4); }
  void U64(uint64_t value) { Bytes(&value, 8); }
  void Zeros(size_t size) { Bytes(std::vector<BYTE>(size).data(), size); }
  // Leaves `size` bytes unwritten: a hole in the file.
  void Skip(uint64_t size) { Seek(Tell() + size); }
  void Seek(uint64_t offset) {
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
      throw std::runtime_error("seek failed");
  }
  // Returns to the old position, so appending goes on as if nothing had happened.
  void PatchU32(uint64_t offset, DWORD value) {
    const uint64_t here = Tell();
    Seek(offset);
    U32(value);
    Seek(here);
  }
  // The low half goes first, as in a little-endian 64-bit field.
  void PatchU64(uint64_t offset, uint64_t value) {
    PatchU32(offset, static_cast<DWORD>(value));
    PatchU32(offset + 4, static_cast<DWORD>(value >> 32));
  }

  // A chunk whose size is patched by End.
  uint64_t Begin(DWORD id) {
    const uint64_t at = Tell();
    U32(id);
    U32(0);
    return at;
  }
  // The type lies after the 8-byte header and therefore counts towards the list's size.
  uint64_t BeginList(DWORD id, DWORD type) {
    const uint64_t at = Begin(id);
    U32(type);
    return at;
  }
  // Must be called at the end of the chunk's data, inner chunks before outer ones, because the
  // size is measured from the current position. A chunk at 100 whose data ends at 111 gets size 3;
  // the pad byte that keeps the next chunk on an even offset is not counted in it, but is counted
  // in the enclosing list.
  void End(uint64_t at) {
    const uint64_t size = Tell() - at - 8;
    if (size > 0xFFFFFFFFu)
      throw std::runtime_error("chunk too large");
    PatchU32(at + 4, static_cast<DWORD>(size));
    if (size & 1)
      Zeros(1);
  }
  // Answers the offset of the chunk's header; the data starts 8 bytes later.
  uint64_t Chunk(DWORD id, const void* data, size_t size) {
    const uint64_t at = Begin(id);
    Bytes(data, size);
    End(at);
    return at;
  }
  void Close() {
    if (std::fclose(file_) != 0) {
      // fclose releases the file even when it fails, so the pointer is cleared before throwing to
      // keep the destructor from closing it again.
      file_ = nullptr;
      throw std::runtime_error("close failed");
    }
    file_ = nullptr;
  }

 private:
  FILE* file_;
};

DWORD MaxChunk(const Stream& stream) {
  size_t most = 0;
  for (const auto& chunk : stream.chunks)
    most = std::max(most, chunk.size());
  return static_cast<DWORD>(most);
}

// The length for the stream header. An explicit value wins; with a fixed sample size it is the
// payload in samples, so 4000 bytes of 4-byte samples give 1000; otherwise each chunk counts as
// one.
DWORD LengthOf(const Stream& stream) {
  if (stream.headerLength)
    return *stream.headerLength;
  if (stream.sampleSize != 0)
    return static_cast<DWORD>(Payload(stream).size() / stream.sampleSize);
  return static_cast<DWORD>(stream.chunks.size());
}

// The pointer looks into the stream's own format bytes and is valid only as long as they are
// unchanged.
const BITMAPINFOHEADER* FirstVideo(const std::vector<Stream>& streams) {
  for (const auto& stream : streams) {
    if (stream.type == kVideo && stream.format.size() >= sizeof(BITMAPINFOHEADER))
      return reinterpret_cast<const BITMAPINFOHEADER*>(stream.format.data());
  }
  return nullptr;
}

// A half-open range of rounds that go into one RIFF. Round r is chunk number r of each stream that
// has one.
struct Segment {
  size_t firstRound;
  size_t endRound;
};

// Writes one file, once: Write closes it at the end. The streams are held by reference and must
// outlive the writer.
class AviWriter {
 public:
  AviWriter(const std::string& path, const std::vector<Stream>& streams, const Options& options)
      : out_(path), streams_(streams), options_(options) {
    layout_.chunks.resize(streams.size());
    size_t rounds = 0;
    for (const auto& stream : streams)
      rounds = std::max(rounds, stream.chunks.size());
    const size_t perRiff = odml() ? std::max<size_t>(1, options.roundsPerRiff) : rounds;
    // Ten rounds at four per RIFF give [0,4), [4,8) and [8,10). Without OpenDML everything goes
    // into a single segment. The `empty` test makes one segment even when there are no chunks,
    // since Write and the main header use `segments_[0]`; the step of at least 1 ends the loop
    // then.
    for (size_t r = 0; r < rounds || segments_.empty(); r += std::max<size_t>(perRiff, 1))
      segments_.push_back({r, std::min(rounds, r + perRiff)});
    superEntries_.resize(streams.size());
  }

  Layout Write() {
    const uint64_t riff = out_.BeginList(Id("RIFF"), Id("AVI "));
    layout_.riff.push_back(riff);
    WriteHeaders();
    const std::vector<uint64_t> firstChunks = WriteMovi(segments_[0]);
    // This index covers the first RIFF only; later ones exist only with OpenDML and are reached
    // through the super-indexes.
    if (options_.index != Index::kNone)
      WriteIdx1(firstChunks);
    out_.End(riff);
    for (size_t s = 1; s < segments_.size(); ++s) {
      const uint64_t avix = out_.BeginList(Id("RIFF"), Id("AVIX"));
      layout_.riff.push_back(avix);
      // The gap moves the following offsets far up without writing its bytes. It lies in one
      // chunk, so End's 32-bit limit applies to it.
      if (options_.sparseGap != 0) {
        const uint64_t junk = out_.Begin(Id("JUNK"));
        out_.Skip(options_.sparseGap);
        out_.End(junk);
      }
      WriteMovi(segments_[s]);
      out_.End(avix);
    }
    // The super-indexes can be filled only now that every `ix##` chunk has its offset. The patches
    // return to the end of the file, so Tell below still gives its size.
    if (odml())
      FillSuperIndexes();
    layout_.fileSize = out_.Tell();
    out_.Close();
    return layout_;
  }

 private:
  bool odml() const { return options_.index == Index::kOpenDml; }

  void WriteHeaders() {
    layout_.hdrl = out_.BeginList(Id("LIST"), Id("hdrl"));
    WriteMainHeader();
    for (size_t i = 0; i < streams_.size(); ++i)
      WriteStreamList(i);
    if (odml()) {
      const uint64_t list = out_.BeginList(Id("LIST"), Id("odml"));
      // The frame count over all RIFFs, taken from the first stream, whereas the main header
      // counts those of the first RIFF only.
      const DWORD frames = streams_.empty() ? 0 : static_cast<DWORD>(streams_[0].chunks.size());
      out_.Chunk(Id("dmlh"), &frames, sizeof(frames));
      out_.End(list);
    }
    out_.End(layout_.hdrl);
  }

  void WriteMainHeader() {
    const BITMAPINFOHEADER* video = FirstVideo(streams_);
    DWORD maxChunk = 0;
    for (const auto& stream : streams_)
      maxChunk = std::max(maxChunk, MaxChunk(stream));
    const Stream* first = streams_.empty() ? nullptr : &streams_[0];
    const uint64_t at = out_.Begin(Id("avih"));
    // Microseconds per frame: scale 1 and rate 25 give 40000. The product needs 64 bits, as it
    // passes 32 bits from a scale of 4295 on.
    out_.U32(first != nullptr && first->rate != 0
                 ? static_cast<DWORD>(uint64_t{first->scale} * 1000000 / first->rate)
                 : 0);
    out_.U32(0);
    out_.U32(0);
    out_.U32((options_.index != Index::kNone ? kAvihFlagHasIndex : 0) | kAvihFlagInterleaved);
    out_.U32(first != nullptr
                 ? static_cast<DWORD>(std::min(first->chunks.size(), segments_[0].endRound))
                 : 0);
    out_.U32(0);
    out_.U32(static_cast<DWORD>(streams_.size()));
    out_.U32(maxChunk);
    out_.U32(video != nullptr ? static_cast<DWORD>(video->biWidth) : 0);
    // A negative height marks a top-down picture; the header gets the absolute value. Widening
    // first keeps the smallest LONG from overflowing.
    out_.U32(video != nullptr ? static_cast<DWORD>(std::llabs(int64_t{video->biHeight})) : 0);
    out_.Zeros(16);
    out_.End(at);
  }

  void WriteStreamList(size_t i) {
    const Stream& stream = streams_[i];
    const uint64_t list = out_.BeginList(Id("LIST"), Id("strl"));
    // Twelve DWORD fields take 48 bytes and the rectangle of four 16-bit values the last 8.
    BYTE strh[56] = {};
    const DWORD fields[] = {stream.type,
                            stream.handler,
                            0,
                            0,
                            0,
                            stream.scale,
                            stream.rate,
                            stream.start,
                            LengthOf(stream),
                            MaxChunk(stream),
                            stream.quality,
                            stream.sampleSize};
    std::memcpy(strh, fields, sizeof(fields));
    const int16_t rect[] = {
        static_cast<int16_t>(stream.frame.left), static_cast<int16_t>(stream.frame.top),
        static_cast<int16_t>(stream.frame.right), static_cast<int16_t>(stream.frame.bottom)};
    std::memcpy(strh + 48, rect, sizeof(rect));
    // The stream can ask for a shorter header: a headerSize of 48 leaves out the rectangle. More
    // than 56 is cut to 56.
    layout_.strh.push_back(out_.Chunk(Id("strh"), strh, std::min<size_t>(stream.headerSize, 56)));
    layout_.strf.push_back(out_.Chunk(Id("strf"), stream.format.data(), stream.format.size()));
    if (!stream.name.empty())
      out_.Chunk(Id("strn"), stream.name.c_str(), stream.name.size() + 1);
    if (odml()) {
      const uint64_t at = out_.Begin(Id("indx"));
      // Four DWORDs per entry, that is 16 bytes.
      out_.U16(4);
      out_.Bytes("\0\0", 2);  // sub-type 0, index of indexes
      out_.U32(0);            // entries in use, filled at the end
      out_.U32(ChunkId(i, stream.chunkSuffix));
      // The 12 reserved bytes that complete the 24-byte header, then room for one entry per
      // segment. That is enough, because a stream gets at most one `ix##` chunk per segment. Three
      // segments reserve 12 + 48 = 60 bytes. The room must be taken now, since later patches
      // cannot make the chunk grow.
      out_.Zeros(12 + segments_.size() * kSuperEntrySize);
      out_.End(at);
      layout_.indx.push_back(at);
    }
    out_.End(list);
  }

  // Writes the segment's rounds of chunks (and its `ix##` chunks for OpenDML); answers the chunk
  // headers in file order.
  std::vector<uint64_t> WriteMovi(const Segment& segment) {
    const uint64_t movi = out_.BeginList(Id("LIST"), Id("movi"));
    layout_.movi.push_back(movi);
    std::vector<std::vector<uint64_t>> written(streams_.size());
    std::vector<uint64_t> order;
    for (size_t r = segment.firstRound; r < segment.endRound; ++r) {
      const uint64_t record = options_.recordLists ? out_.BeginList(Id("LIST"), Id("rec ")) : 0;
      // The record list goes into the order before its chunks, so idx1 gets an entry for it as
      // well.
      if (options_.recordLists)
        order.push_back(record);
      for (size_t i = 0; i < streams_.size(); ++i) {
        // A shorter stream simply drops out of later rounds while the others go on.
        if (r >= streams_[i].chunks.size())
          continue;
        const Bytes& data = streams_[i].chunks[r];
        const uint64_t at =
            out_.Chunk(ChunkId(i, streams_[i].chunkSuffix), data.data(), data.size());
        written[i].push_back(at);
        layout_.chunks[i].push_back(at);
        order.push_back(at);
      }
      if (options_.recordLists)
        out_.End(record);
    }
    // The standard indexes go inside the movi list, after its chunks. A stream with none in this
    // segment gets neither an index nor a super-index entry.
    if (odml()) {
      for (size_t i = 0; i < streams_.size(); ++i) {
        if (!written[i].empty())
          WriteStandardIndex(i, movi, written[i]);
      }
    }
    out_.End(movi);
    return order;
  }

  // Indexes one stream's chunks of one segment and notes where the index lies for
  // FillSuperIndexes. Offsets are stored as 32-bit distances from `base`, the start of the movi
  // list, so the file itself may be larger than 4 GiB.
  void WriteStandardIndex(size_t i, uint64_t base, const std::vector<uint64_t>& chunks) {
    const Stream& stream = streams_[i];
    const uint64_t at = out_.Begin(
        MakeFourCC('i', 'x', static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)));
    out_.U16(2);
    out_.Bytes("\0\1", 2);  // sub-type 0, index of chunks
    out_.U32(static_cast<DWORD>(chunks.size()));
    out_.U32(ChunkId(i, stream.chunkSuffix));
    out_.U64(base);
    out_.U32(0);
    DWORD duration = 0;
    // WriteMovi has already recorded this segment's chunks, so the difference is the first one's
    // number: 8 recorded with 4 in this segment gives 4.
    const size_t firstChunk = layout_.chunks[i].size() - chunks.size();
    for (size_t k = 0; k < chunks.size(); ++k) {
      const DWORD size = static_cast<DWORD>(stream.chunks[firstChunk + k].size());
      // The entry points at the chunk's data, hence the 8 bytes past its header.
      out_.U32(static_cast<DWORD>(chunks[k] + 8 - base));
      // In the file format bit 31 of this size marks a frame that is not a key frame; sizes below
      // 2 GiB leave it clear.
      out_.U32(size);
      // Counts in the stream's own units: samples when they have a fixed size, otherwise one per
      // chunk.
      duration += stream.sampleSize != 0 ? size / stream.sampleSize : 1;
    }
    out_.End(at);
    layout_.ix.push_back(at);
    // Taken after End, so the size covers the 8-byte chunk header too.
    superEntries_[i].push_back({at, static_cast<DWORD>(out_.Tell() - at), duration});
  }

  void WriteIdx1(const std::vector<uint64_t>& chunks) {
    const uint64_t moviType = layout_.movi[0] + 8;
    // Offsets count from the word "movi", which lies 8 bytes into the list, so the first chunk
    // gets offset 4. The absolute variant counts from the start of the file.
    const uint64_t base = options_.index == Index::kIdx1Absolute ? 0 : moviType;
    layout_.idx1 = out_.Begin(Id("idx1"));
    for (const uint64_t at : chunks) {
      const auto [id, size] = IdAndSize(at);
      const bool list = id == Id("LIST");
      out_.U32(list ? Id("rec ") : id);
      out_.U32(list ? kIndexFlagList : kIndexFlagKeyFrame);
      out_.U32(static_cast<DWORD>(at - base));
      out_.U32(list ? 0 : size);
    }
    out_.End(layout_.idx1);
  }

  // Looks the offset up among the recorded chunks. WriteMovi's order holds only chunks and record
  // lists, so an offset not found is a record list. Its size is answered as 0 and not used.
  std::pair<DWORD, DWORD> IdAndSize(uint64_t at) const {
    for (size_t i = 0; i < streams_.size(); ++i) {
      const auto& offsets = layout_.chunks[i];
      const auto it = std::find(offsets.begin(), offsets.end(), at);
      if (it != offsets.end()) {
        const size_t k = static_cast<size_t>(it - offsets.begin());
        return {ChunkId(i, streams_[i].chunkSuffix),
                static_cast<DWORD>(streams_[i].chunks[k].size())};
      }
    }
    return {Id("LIST"), 0};
  }

  void FillSuperIndexes() {
    for (size_t i = 0; i < streams_.size(); ++i) {
      // Past the chunk header. The entry count is at byte 4 of the data and entry `e` at 24 + 16 *
      // e.
      const uint64_t data = layout_.indx[i] + 8;
      out_.PatchU32(data + 4, static_cast<DWORD>(superEntries_[i].size()));
      for (size_t e = 0; e < superEntries_[i].size(); ++e) {
        const uint64_t entry = data + kOdmlHeaderSize + e * kSuperEntrySize;
        out_.PatchU64(entry, superEntries_[i][e].offset);
        out_.PatchU32(entry + 8, superEntries_[i][e].size);
        out_.PatchU32(entry + 12, superEntries_[i][e].duration);
      }
    }
  }

  // What a super-index entry says about one `ix##` chunk.
  struct SuperEntry {
    uint64_t offset;
    DWORD size;
    DWORD duration;
  };

  FileWriter out_;
  const std::vector<Stream>& streams_;
  Options options_;
  std::vector<Segment> segments_;
  std::vector<std::vector<SuperEntry>> superEntries_;
  Layout layout_;
};

}  // namespace

std::ostream& operator<<(std::ostream& os, Index index) {
  switch (index) {
    case Index::kIdx1:
      return os << "idx1";
    case Index::kIdx1Absolute:
      return os << "absolute idx1";
    case Index::kNone:
      return os << "no index";
    case Index::kOpenDml:
      return os << "OpenDML";
  }
  // Reached only by a value outside the enumerators, which is printed as its number.
  return os << "index " << static_cast<int>(index);
}

Layout WriteAvi(const std::string& path, const std::vector<Stream>& streams,
                const Options& options) {
  return AviWriter(path, streams, options).Write();
}

// Repeatable filler: one xorshift step per byte, keeping the low eight bits. The same seed gives
// the same bytes, and a shorter result is a prefix of a longer one. Unsigned wraparound is part of
// the calculation.
Bytes Pattern(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<BYTE>(state);
  }
  return bytes;
}

// All chunks joined in order. LengthOf also relies on it for the payload's size.
Bytes Payload(const Stream& stream) {
  Bytes all;
  for (const auto& chunk : stream.chunks)
    all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

namespace {

// Copies the record's memory as it is, padding included, so T must be trivially copyable and laid
// out as the file expects.
template <typename T>
void Append(Bytes* bytes, const T& record) {
  const auto* p = reinterpret_cast<const BYTE*>(&record);
  bytes->insert(bytes->end(), p, p + sizeof(record));
}

// The part that both kinds of video share. `biSizeImage` must be set beforehand, because it
// decides the size of each chunk, and `extra` follows the header in the format, as a palette does.
Stream VideoOf(const BITMAPINFOHEADER& header, const Bytes& extra, DWORD handler, int frames) {
  Stream stream;
  stream.type = kVideo;
  stream.handler = handler;
  Append(&stream.format, header);
  stream.format.insert(stream.format.end(), extra.begin(), extra.end());
  stream.frame = {0, 0, header.biWidth, std::abs(header.biHeight)};
  // By AVI custom "db" marks uncompressed pictures and "dc" compressed ones; here everything but
  // BI_RGB gets "dc".
  stream.chunkSuffix = header.biCompression == BI_RGB ? "db" : "dc";
  // The seed changes with the frame, so frames can be told apart by their bytes.
  for (int f = 0; f < frames; ++f)
    stream.chunks.push_back(Pattern(header.biSizeImage, static_cast<uint32_t>(f + 1)));
  return stream;
}

}  // namespace

Stream RgbVideo(LONG width, LONG height, WORD bitCount, int frames) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  header.biCompression = BI_RGB;
  // Rows are padded to a multiple of 4 bytes: width 5 at 24 bits is 120 bits, which becomes 16
  // bytes.
  const DWORD stride = static_cast<DWORD>((width * bitCount + 31) / 32 * 4);
  header.biSizeImage = stride * static_cast<DWORD>(std::abs(height));
  Bytes palette;
  // Up to 8 bits the pixels are palette indexes: 8 bits need 256 entries of 4 bytes, 1024 bytes in
  // all.
  if (bitCount <= 8) {
    header.biClrUsed = 1u << bitCount;
    palette = Pattern(header.biClrUsed * sizeof(RGBQUAD), 77);
  }
  return VideoOf(header, palette, MakeFourCC('D', 'I', 'B', ' '), frames);
}

// YUY2 is packed with 2 bytes per pixel; each other code is treated as planar with two
// quarter-size chroma planes. At 64x48 that makes 6144 against 3072 + 2 * 768 = 4608 bytes. The
// height must be positive, as it enters the size with its sign.
Stream YuvVideo(DWORD fourcc, LONG width, LONG height, int frames) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  const bool packed = fourcc == MakeFourCC('Y', 'U', 'Y', '2');
  header.biBitCount = packed ? 16 : 12;
  header.biCompression = fourcc;
  const DWORD pixels = static_cast<DWORD>(width * height);
  header.biSizeImage = packed ? pixels * 2 : pixels + 2 * (pixels / 4);
  return VideoOf(header, {}, fourcc, frames);
}

Stream Audio(WORD formatTag, WaveRecord record, DWORD rate, WORD channels, WORD bits, DWORD samples,
             DWORD samplesPerChunk) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = record == WaveRecord::kExtensible ? WAVE_FORMAT_EXTENSIBLE : formatTag;
  wave.nChannels = channels;
  wave.nSamplesPerSec = rate;
  // The bytes of one sample across all channels: stereo at 16 bits gives 4, and at 44100 Hz 176400
  // bytes per second.
  wave.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
  wave.wBitsPerSample = bits;
  Stream stream;
  stream.type = kAudio;
  stream.chunkSuffix = "wb";
  // Rate divided by scale is the sample rate: 176400 / 4 = 44100.
  stream.scale = wave.nBlockAlign;
  stream.rate = wave.nAvgBytesPerSec;
  stream.sampleSize = wave.nBlockAlign;
  stream.quality = 0;
  if (record == WaveRecord::kExtensible) {
    wave.cbSize = sizeof(WAVEFORMATEXTENSIBLE_TAIL);
    Append(&stream.format, wave);
    WAVEFORMATEXTENSIBLE_TAIL tail{};
    tail.wValidBitsPerSample = bits;
    // Front centre for mono, front left and right for every other channel count.
    tail.dwChannelMask = channels == 1 ? 0x4 : 0x3;
    // The extensible subformat carries the real format tag in its first bytes. Only the low byte
    // is written, so the tag must be below 256.
    const BYTE subFormat[16] = {static_cast<BYTE>(formatTag),
                                0,
                                0,
                                0,
                                0,
                                0,
                                0x10,
                                0,
                                0x80,
                                0,
                                0,
                                0xAA,
                                0,
                                0x38,
                                0x9B,
                                0x71};
    std::memcpy(tail.SubFormat, subFormat, sizeof(subFormat));
    Append(&stream.format, tail);
  } else {
    Append(&stream.format, wave);
    if (record == WaveRecord::kPcmWaveFormat)
      stream.format.resize(16);
  }
  // The last chunk takes what is left: 1000 samples at 400 per chunk give 400, 400 and 200.
  // `samplesPerChunk` must not be 0, or the loop would not advance.
  for (DWORD done = 0, k = 0; done < samples; done += samplesPerChunk, ++k) {
    const DWORD n = std::min(samplesPerChunk, samples - done);
    stream.chunks.push_back(Pattern(size_t{n} * wave.nBlockAlign, 1000 + k));
  }
  return stream;
}

namespace {

void PatchFile(const std::string& path, uint64_t offset, const void* data, size_t size) {
  // "r+b" keeps the existing contents; "wb" would empty the file.
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr)
    throw std::runtime_error("cannot patch " + path);
  const bool ok = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                  std::fwrite(data, 1, size, file) == size;
  // fclose comes first in the condition, so the file is closed even after a failed write.
  if (std::fclose(file) != 0 || !ok)
    throw std::runtime_error("cannot patch " + path);
}

void PatchU32(const std::string& path, uint64_t offset, DWORD value) {
  PatchFile(path, offset, &value, sizeof(value));
}

void PatchU64(const std::string& path, uint64_t offset, uint64_t value) {
  PatchFile(path, offset, &value, sizeof(value));
}

void Truncate(const std::string& path, uint64_t size) {
  if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
    throw std::runtime_error("cannot truncate " + path);
}

// Fetches a recorded offset. A part the fixture was written without, such as `indx` outside
// OpenDML, is a mistake in the test and throws logic_error, unlike the runtime_error of file
// failures.
uint64_t Required(const std::vector<uint64_t>& offsets, size_t i, const char* what) {
  if (i >= offsets.size())
    throw std::logic_error(std::string("the fixture has no ") + what);
  return offsets[i];
}

}  // namespace

// Applies one kind of damage in place. Offsets in the Layout point at chunk headers, so + 4
// reaches the size field and + 8 the data.
void Break(const std::string& path, const Layout& layout, Breakage breakage) {
  constexpr size_t kIdx1Entry = 16;
  // Computed even without an idx1, but used only by the cases that check for one first. Within an
  // entry the offset is at byte 8 and the size at 12.
  const uint64_t secondIdx1Entry = layout.idx1 + 8 + kIdx1Entry;
  switch (breakage) {
    case Breakage::kEmpty:
      return Truncate(path, 0);
    case Breakage::kNotRiff:
      return PatchU32(path, 0, MakeFourCC('R', 'I', 'F', 'X'));
    case Breakage::kTruncatedHeaders:
      // Cuts inside the main header: 12 bytes of list header and 8 of chunk header leave 20 of its
      // 56 bytes.
      return Truncate(path, layout.hdrl + 40);
    case Breakage::kTruncatedData:
      // 12 bytes of list header and 8 more: without record lists, the file ends right after the
      // first chunk's header.
      return Truncate(path, Required(layout.movi, 0, "movi") + 20);
    case Breakage::kRiffSizeHuge:
      return PatchU32(path, 4, 0xFFFFFFF0u);
    case Breakage::kHeaderListPastRiff:
      return PatchU32(path, layout.hdrl + 4, 0x7FFFFFF0u);
    case Breakage::kChunkPastList:
      return PatchU32(path, Required(layout.chunks.at(0), 0, "chunk") + 4, 0x7FFFFFF0u);
    case Breakage::kIdx1OffsetOutside:
      if (layout.idx1 == 0)
        throw std::logic_error("the fixture has no idx1");
      return PatchU32(path, secondIdx1Entry + 8, 0xFFFFFF00u);
    case Breakage::kIdx1SizeOutside:
      if (layout.idx1 == 0)
        throw std::logic_error("the fixture has no idx1");
      return PatchU32(path, secondIdx1Entry + 12, 0x7FFFFF00u);
    case Breakage::kFormatMissing:
      // Renames the chunk in place; its size and data stay, so the chunks after it can still be
      // found.
      return PatchU32(path, Required(layout.strf, 0, "strf"), MakeFourCC('s', 't', 'r', 'x'));
    case Breakage::kStartHuge:
      // The start is the eighth DWORD of the stream header, at byte 28.
      return PatchU32(path, Required(layout.strh, 0, "strh") + 8 + 28, 0xFFFFFFF0u);
    // Points the second entry at the first `ix##` chunk again. The fixture needs at least two
    // segments, since WriteStreamList reserves one entry per segment and the patch would otherwise
    // land beyond the index.
    case Breakage::kSuperIndexRepeated: {
      const uint64_t indx = Required(layout.indx, 0, "indx") + 8;
      PatchU32(path, indx + 4, 2);
      return PatchU64(path, indx + 24 + 16, Required(layout.ix, 0, "ix##"));
    }
    case Breakage::kSuperIndexCountHuge:
      return PatchU32(path, Required(layout.indx, 0, "indx") + 8 + 4, 0xFFFFFFFFu);
    case Breakage::kSuperIndexOutside:
      // The first entry's offset is moved to 64 bytes past the end of the file.
      return PatchU64(path, Required(layout.indx, 0, "indx") + 8 + 24, layout.fileSize + 64);
    case Breakage::kIxBaseOutside:
      // The base offset follows 12 bytes of index header fields.
      return PatchU64(path, Required(layout.ix, 0, "ix##") + 8 + 12, uint64_t{1} << 62);
    case Breakage::kIxCountHuge:
      return PatchU32(path, Required(layout.ix, 0, "ix##") + 8 + 4, 0x10000000u);
    case Breakage::kSuperIndexUnused:
      // The entries themselves stay in the file; only the count says that none are in use.
      return PatchU32(path, Required(layout.indx, 0, "indx") + 8 + 4, 0);
  }
}

}  // namespace avi_fixture
