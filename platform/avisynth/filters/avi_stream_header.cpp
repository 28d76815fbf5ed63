#include "platform/avisynth/filters/avi_stream_header.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace avs {

namespace {

constexpr std::streamoff kStartOffset = 28;  // in `strh`: after type, handler, flags and rates

struct ChunkHeader {
  char id[4];
  uint32_t size;
};

uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadHeader(std::ifstream& in, ChunkHeader* header) {
  unsigned char bytes[8];
  if (!in.read(reinterpret_cast<char*>(bytes), 8))
    return false;
  std::memcpy(header->id, bytes, 4);
  header->size = Le32(bytes + 4);
  return true;
}

bool ReadTag(std::ifstream& in, const char* tag) {
  char bytes[4];
  return in.read(bytes, 4) && std::memcmp(bytes, tag, 4) == 0;
}

// Moves past the header of the first chunk with the given id (and, for a LIST, type) among the
// chunks up to `end`, and gives where that chunk ends.
bool Enter(std::ifstream& in, std::streamoff end, const char* id, const char* type,
           std::streamoff* chunk_end) {
  ChunkHeader header;
  while (in.tellg() < end && ReadHeader(in, &header)) {
    const std::streamoff data = in.tellg();
    const std::streamoff next = data + header.size + (header.size & 1);
    if (std::memcmp(header.id, id, 4) == 0 && (type == nullptr || ReadTag(in, type))) {
      *chunk_end = data + header.size;
      return true;
    }
    in.clear();
    in.seekg(next);
  }
  return false;
}

int64_t ReadStart(std::ifstream& in, std::streamoff hdrl_end, int index) {
  std::streamoff strl_end = 0;
  for (int i = 0; Enter(in, hdrl_end, "LIST", "strl", &strl_end); ++i) {
    if (i == index) {
      std::streamoff strh_end = 0;
      unsigned char start[4];
      if (!Enter(in, strl_end, "strh", nullptr, &strh_end) ||
          strh_end - in.tellg() < kStartOffset + 4 || !in.seekg(kStartOffset, std::ios::cur) ||
          !in.read(reinterpret_cast<char*>(start), 4)) {
        return 0;
      }
      return Le32(start);
    }
    in.seekg(strl_end + (strl_end & 1));
  }
  return 0;
}

// The entries of stream `index` in the `idx1` chunk read up to `end`; their ids begin with the
// stream's number in two digits.
int64_t CountIndexEntries(std::ifstream& in, std::streamoff end, int index) {
  const char tens = static_cast<char>('0' + index / 10 % 10);
  const char ones = static_cast<char>('0' + index % 10);
  int64_t count = 0;
  char entry[16];
  for (std::streamoff left = (end - in.tellg()) / 16; left > 0 && in.read(entry, sizeof entry);
       --left) {
    if (entry[0] == tens && entry[1] == ones)
      ++count;
  }
  return count;
}

}  // namespace

AviStreamHeader ReadAviStreamHeader(const std::string& path, int index) {
  AviStreamHeader header;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff file_size = in.tellg();
  in.seekg(0);
  ChunkHeader riff;
  if (!ReadHeader(in, &riff) || std::memcmp(riff.id, "RIFF", 4) != 0 || !ReadTag(in, "AVI "))
    return header;
  const std::streamoff riff_end = std::streamoff{8} + riff.size;
  std::streamoff hdrl_end = 0;
  if (!Enter(in, riff_end, "LIST", "hdrl", &hdrl_end))
    return header;
  header.start = ReadStart(in, hdrl_end, index);
  in.clear();
  in.seekg(hdrl_end + (hdrl_end & 1));
  std::streamoff idx1_end = 0;
  header.indexed = Enter(in, riff_end, "idx1", nullptr, &idx1_end) && idx1_end <= file_size;
  if (header.indexed)
    header.index_entries = CountIndexEntries(in, idx1_end, index);
  return header;
}

}  // namespace avs
