/*
 * Turns the bytes of a header list into one record per stream. The outer walk picks out the stream
 * lists, and an inner walk copies each list's header, format, name and index chunks into a fresh
 * record. Both walks share a reader over the same memory but speak in file offsets, which are
 * converted back before bytes are touched. A failure in any stream list ends the whole parse.
 */
#include "platform/vfw/avi_headers.h"

#include <algorithm>
#include <cstring>

#include "platform/vfw/riff_chunks.h"

namespace vfw {
namespace {

constexpr DWORD kStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr DWORD kStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr DWORD kStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr DWORD kStrn = MakeFourCC('s', 't', 'r', 'n');
constexpr DWORD kIndx = MakeFourCC('i', 'n', 'd', 'x');

// The stream header without its frame rectangle, which older writers leave out.
constexpr DWORD kMinStreamHeader = 48;
constexpr DWORD kFullStreamHeader = 56;

// Needs at least kMinStreamHeader bytes at strh, which the caller checks. Leaves szName alone, so
// the name chunk may come before or after the header.
void FillInfo(const BYTE* strh, DWORD size, AVISTREAMINFOA* info) {
  info->fccType = ReadU32(strh);
  info->fccHandler = ReadU32(strh + 4);
  info->dwFlags = ReadU32(strh + 8);
  info->wPriority = ReadU16(strh + 12);
  info->wLanguage = ReadU16(strh + 14);
  info->dwInitialFrames = ReadU32(strh + 16);
  info->dwScale = ReadU32(strh + 20);
  info->dwRate = ReadU32(strh + 24);
  info->dwStart = ReadU32(strh + 28);
  info->dwLength = ReadU32(strh + 32);
  info->dwSuggestedBufferSize = ReadU32(strh + 36);
  info->dwQuality = ReadU32(strh + 40);
  info->dwSampleSize = ReadU32(strh + 44);
  // The sign matters: a stored 0xFFFF has to become -1, not 65535. A shorter header leaves the
  // rectangle as it was.
  if (size >= kFullStreamHeader) {
    // Stored as four signed 16-bit values.
    info->rcFrame.left = static_cast<int16_t>(ReadU16(strh + 48));
    info->rcFrame.top = static_cast<int16_t>(ReadU16(strh + 50));
    info->rcFrame.right = static_cast<int16_t>(ReadU16(strh + 52));
    info->rcFrame.bottom = static_cast<int16_t>(ReadU16(strh + 54));
  }
}

void FillName(const BYTE* strn, DWORD size, AVISTREAMINFOA* info) {
  // Leaves room for the terminator, so a longer name is cut; the loop below also stops at a zero
  // byte inside the chunk.
  const size_t n = std::min<size_t>(size, sizeof(info->szName) - 1);
  size_t length = 0;
  while (length < n && strn[length] != 0)
    ++length;
  std::memcpy(info->szName, strn, length);
  info->szName[length] = 0;
}

HRESULT ParseStreamList(const MemoryReader& reader, const Chunk& strl, StreamHeaders* stream) {
  bool haveHeader = false;
  bool haveFormat = false;
  const HRESULT hr = WalkChunks(reader, strl.ListBegin(), strl.End(), [&](const Chunk& chunk) {
    // chunk.data is a file offset; subtracting the base gives the position in memory.
    const BYTE* data = reader.bytes + (chunk.data - reader.base);
    if (chunk.id == kStrh) {
      if (chunk.size < kMinStreamHeader)
        return AVIERR_BADFORMAT;
      FillInfo(data, chunk.size, &stream->info);
      haveHeader = true;
    } else if (chunk.id == kStrf) {
      stream->format.assign(data, data + chunk.size);
      haveFormat = true;
    } else if (chunk.id == kStrn) {
      FillName(data, chunk.size, &stream->info);
    } else if (chunk.id == kIndx) {
      stream->indx.assign(data, data + chunk.size);
    }
    return S_OK;
  });
  if (FAILED(hr))
    return hr;
  // Header and format are both required, in either order; name and index are optional.
  return haveHeader && haveFormat ? S_OK : AVIERR_BADFORMAT;
}

}  // namespace

HRESULT ParseHeaderList(const std::vector<BYTE>& hdrl, uint64_t base,
                        std::vector<StreamHeaders>* streams) {
  const MemoryReader reader{hdrl.data(), base, hdrl.size()};
  return WalkChunks(reader, base, base + hdrl.size(), [&](const Chunk& chunk) {
    if (chunk.id != kListId || chunk.listType != kStrl)
      return S_OK;
    // Tested before parsing, so a list numbered 101 is refused rather than ignored.
    if (streams->size() == kMaxStreams)
      return AVIERR_BADFORMAT;
    StreamHeaders stream;
    const HRESULT hr = ParseStreamList(reader, chunk, &stream);
    if (FAILED(hr))
      return hr;
    // Reached only by a complete record, so a stream list that fails adds nothing.
    streams->push_back(std::move(stream));
    return S_OK;
  });
}

}  // namespace vfw
