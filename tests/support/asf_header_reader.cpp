/*
 * Loads a whole ASF file into memory and walks its objects, each a 16-byte GUID, an 8-byte size
 * and a body, to fill one AsfHeaderFields. ReadAsfHeader checks the outer header, then Objects
 * hands each body to a parser as a separate bounded Reader. Several objects can describe the same
 * stream, so the parsers merge their parts by stream number through StreamNumbered. Language
 * references are collected during the walk and resolved after it, because the language list may
 * come later than the streams that point into it.
 */
#include "tests/support/asf_header_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

namespace test_support {
namespace {

using Guid = std::array<uint8_t, 16>;

// The GUIDs as the file stores them: the first three fields little-endian.
constexpr Guid MakeGuid(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
  Guid g{};
  for (int i = 0; i < 4; ++i)
    g[i] = static_cast<uint8_t>(a >> (8 * i));
  for (int i = 0; i < 2; ++i) {
    g[4 + i] = static_cast<uint8_t>(b >> (8 * i));
    g[6 + i] = static_cast<uint8_t>(c >> (8 * i));
  }
  // The last eight bytes are stored in reading order, so `d` goes out highest byte first:
  // 0xA6D9... starts with A6, D9.
  for (int i = 0; i < 8; ++i)
    g[8 + i] = static_cast<uint8_t>(d >> (8 * (7 - i)));
  return g;
}

constexpr Guid kHeader = MakeGuid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
constexpr Guid kData = MakeGuid(0x75B22636, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
constexpr Guid kSimpleIndex = MakeGuid(0x33000890, 0xE5B1, 0x11CF, 0x89F400A0C90349CB);
constexpr Guid kFileProperties = MakeGuid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365);
constexpr Guid kStreamProperties = MakeGuid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365);
constexpr Guid kHeaderExtension = MakeGuid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8EE300C00C205365);
constexpr Guid kStreamBitrates = MakeGuid(0x7BF875CE, 0x468D, 0x11D1, 0x8D82006097C9A2B2);
constexpr Guid kExtendedStream = MakeGuid(0x14E6A5CB, 0xC672, 0x4332, 0x8399A96952065B5A);
constexpr Guid kLanguageList = MakeGuid(0x7C4346A9, 0xEFE0, 0x4BFC, 0xB229393EDE415C85);
constexpr Guid kVideoMedia = MakeGuid(0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8FD00805F5C442B);

// A little-endian cursor over absolute file offsets. Running past the end does not throw: integers
// read as 0, the cursor stops at the end and `failed_` stays set, so a parser can read a run of
// fields and check once.
class Reader {
 public:
  // The end is clamped to the file's size. The bytes are held by reference and must outlive the
  // reader.
  Reader(const std::vector<uint8_t>& bytes, size_t begin, size_t end)
      : bytes_(bytes), at_(begin), end_(std::min(end, bytes.size())) {}

  bool Has(size_t n) const { return at_ + n <= end_; }
  uint64_t Le(int size) {
    if (!Has(static_cast<size_t>(size))) {
      at_ = end_;
      failed_ = true;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
      v |= uint64_t{bytes_[at_ + i]} << (8 * i);
    at_ += static_cast<size_t>(size);
    return v;
  }
  Guid ReadGuid() {
    Guid g{};
    if (Has(16))
      std::memcpy(g.data(), &bytes_[at_], 16);
    // Skip also records the failure when fewer than 16 bytes remain; the GUID then comes back
    // zeroed.
    Skip(16);
    return g;
  }
  // UTF-16LE of `bytes` bytes, zero terminator dropped; ASCII kept, anything else as '?'.
  std::string Text(size_t bytes) {
    std::string s;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      const auto c = static_cast<uint16_t>(Le(2));
      if (c != 0)
        s.push_back(c < 128 ? static_cast<char>(c) : '?');
    }
    if (bytes % 2 != 0)
      Skip(1);
    return s;
  }
  void Skip(size_t n) {
    failed_ = failed_ || !Has(n);
    at_ = std::min(at_ + n, end_);
  }
  size_t At() const { return at_; }
  bool Failed() const { return failed_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_;
  size_t end_;
  bool failed_ = false;
};

// Finds the stream or adds it, so the objects may come in whatever order. The reference points
// into `h.streams` and dies with the next addition.
AsfStreamHeader& StreamNumbered(AsfHeaderFields& h, int number) {
  for (AsfStreamHeader& s : h.streams) {
    if (s.number == number)
      return s;
  }
  h.streams.push_back({});
  h.streams.back().number = number;
  return h.streams.back();
}

void FileProperties(Reader r, AsfHeaderFields& h) {
  r.Skip(16);
  h.fileSize = r.Le(8);
  const uint64_t created = r.Le(8);
  // The date counts 100 ns ticks from 1601; 11644473600 is the seconds from there to 1970.
  // 116444736000000000 ticks give 0.
  h.creationUnixTime = static_cast<int64_t>(created / 10000000) - 11644473600;
  h.packets = r.Le(8);
  h.playDuration = static_cast<double>(r.Le(8)) / 1e7;
  r.Skip(8);  // send duration
  h.prerollMs = static_cast<uint32_t>(r.Le(8));
  r.Skip(4);
  // The minimum packet size; the maximum follows and is skipped.
  h.packetSize = static_cast<uint32_t>(r.Le(4));
  r.Skip(4);
  h.maxBitrate = static_cast<uint32_t>(r.Le(4));
}

void StreamProperties(Reader r, AsfHeaderFields& h) {
  const bool video = r.ReadGuid() == kVideoMedia;
  // Error correction type, time offset and the lengths of the two data blocks.
  r.Skip(16 + 8 + 4 + 4);
  // The low seven bits of the flags word are the stream number.
  StreamNumbered(h, static_cast<int>(r.Le(2) & 0x7F)).isVideo = video;
}

// A stream's pending link to an entry of the language list, by position.
struct LanguageRef {
  int stream;
  size_t index;
};

// The stream number comes after the rates in the object, so the values wait in locals until the
// stream can be looked up.
void ExtendedStream(Reader r, AsfHeaderFields& h, std::vector<LanguageRef>& refs) {
  r.Skip(16);  // start and end times
  const auto dataBitrate = static_cast<uint32_t>(r.Le(4));
  const auto buffer = static_cast<uint32_t>(r.Le(4));
  r.Skip(4);
  const auto peak = static_cast<uint32_t>(r.Le(4));
  const auto peakBuffer = static_cast<uint32_t>(r.Le(4));
  r.Skip(4);
  const auto largest = static_cast<uint32_t>(r.Le(4));
  r.Skip(4);
  AsfStreamHeader& s = StreamNumbered(h, static_cast<int>(r.Le(2)));
  s.dataBitrate = dataBitrate;
  s.bufferWindowMs = buffer;
  s.peakBitrate = peak;
  s.peakBufferWindowMs = peakBuffer;
  s.largestObject = largest;
  refs.push_back({s.number, static_cast<size_t>(r.Le(2))});
}

void LanguageList(Reader r, AsfHeaderFields& h) {
  const uint64_t count = r.Le(2);
  // Each entry is a length byte, counting bytes and not characters, and its text. The Failed check
  // ends the loop early when the count promises more than the body holds.
  for (uint64_t i = 0; i < count && !r.Failed(); ++i)
    h.languages.push_back(r.Text(static_cast<size_t>(r.Le(1))));
}

// Calls `visit(guid, reader over the object's body)` for every object in [begin, end).
template <class Visit>
bool Objects(const std::vector<uint8_t>& bytes, size_t begin, size_t end, Visit visit) {
  size_t at = begin;
  while (at + 24 <= end) {
    Reader r(bytes, at, end);
    const Guid id = r.ReadGuid();
    const uint64_t size = r.Le(8);
    // The size includes the 24-byte object header. A smaller one, such as 0, would keep the walk
    // from advancing properly.
    if (size < 24 || at + size > end)
      return false;
    visit(id, Reader(bytes, at + 24, at + size));
    at += size;
  }
  // True only when the sizes add up exactly to `end`; a leftover of 1 to 23 bytes gives false.
  return at == end;
}

void HeaderExtension(const std::vector<uint8_t>& bytes, Reader r, AsfHeaderFields& h,
                     std::vector<LanguageRef>& refs) {
  r.Skip(16 + 2);
  const auto size = static_cast<size_t>(r.Le(4));
  const size_t begin = r.At();
  // Reader offsets are absolute, so the nested objects are walked over the same byte vector.
  Objects(bytes, begin, begin + size, [&](const Guid& id, Reader body) {
    if (id == kExtendedStream)
      ExtendedStream(body, h, refs);
    else if (id == kLanguageList)
      LanguageList(body, h);
  });
}

void StreamBitrates(Reader r, AsfHeaderFields& h) {
  const uint64_t count = r.Le(2);
  for (uint64_t i = 0; i < count && !r.Failed(); ++i) {
    const int number = static_cast<int>(r.Le(2) & 0x7F);
    StreamNumbered(h, number).averageBitrate = static_cast<uint32_t>(r.Le(4));
  }
}

// The entry count of the first simple index after the data object.
uint32_t IndexEntries(const std::vector<uint8_t>& bytes, size_t dataObject) {
  Reader data(bytes, dataObject + 16, bytes.size());
  // The data object's size field leads to whatever follows it.
  size_t at = dataObject + static_cast<size_t>(data.Le(8));
  uint32_t entries = 0;
  Objects(bytes, at, bytes.size(), [&](const Guid& id, Reader body) {
    // An index with no entries does not end the search; the first non-zero count is kept.
    if (id == kSimpleIndex && entries == 0) {
      body.Skip(16 + 8 + 4);
      entries = static_cast<uint32_t>(body.Le(4));
    }
  });
  return entries;
}

}  // namespace

const AsfStreamHeader* AsfHeaderFields::Stream(bool video) const {
  for (const AsfStreamHeader& s : streams) {
    if (s.isVideo == video)
      return &s;
  }
  return nullptr;
}

AsfHeaderFields ReadAsfHeader(const std::string& path) {
  AsfHeaderFields h;
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields no bytes and ends in the error below.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  Reader top(bytes, 0, bytes.size());
  if (top.ReadGuid() != kHeader) {
    h.error = "no ASF header object";
    return h;
  }
  const auto headerSize = static_cast<size_t>(top.Le(8));
  std::vector<LanguageRef> refs;
  // The children start at 30: the 24-byte object header, a 4-byte object count and 2 reserved
  // bytes.
  const bool whole = Objects(bytes, 30, headerSize, [&](const Guid& id, Reader body) {
    if (id == kFileProperties)
      FileProperties(body, h);
    else if (id == kStreamProperties)
      StreamProperties(body, h);
    else if (id == kHeaderExtension)
      HeaderExtension(bytes, body, h, refs);
    else if (id == kStreamBitrates)
      StreamBitrates(body, h);
  });
  // The data object must begin exactly where the header ends, which confirms the header's stated
  // size.
  Reader data(bytes, headerSize, bytes.size());
  if (!whole || data.ReadGuid() != kData) {
    h.error = "the header objects do not add up to the header's size";
    return h;
  }
  for (const LanguageRef& ref : refs) {
    // An index outside the list leaves the language empty.
    if (ref.index < h.languages.size())
      StreamNumbered(h, ref.stream).language = h.languages[ref.index];
  }
  h.indexEntries = IndexEntries(bytes, headerSize);
  // Set last, so after an error `read` is false even though some fields may be filled.
  h.read = true;
  return h;
}

}  // namespace test_support
