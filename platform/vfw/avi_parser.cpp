#include "platform/vfw/avi_parser.h"

#include <algorithm>

#include "platform/vfw/avi_headers.h"
#include "platform/vfw/riff_chunks.h"

namespace vfw {
namespace {

constexpr DWORD kAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr DWORD kAvix = MakeFourCC('A', 'V', 'I', 'X');
constexpr DWORD kHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr DWORD kMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr DWORD kIdx1 = MakeFourCC('i', 'd', 'x', '1');

// Headers are held in memory; real ones take a few kilobytes.
constexpr DWORD kMaxHeaderList = 16 * 1024 * 1024;
// OpenDML index entries held at most, for all streams: days of video at 60 frames a second. Zero
// entries are valid, so a sparse file could otherwise claim billions in a few bytes on disk.
constexpr uint64_t kMaxOpenDmlEntries = uint64_t{1} << 24;

struct FileLayout {
  bool haveHeaders = false;
  std::vector<BYTE> hdrl;
  uint64_t hdrlBase = 0;
  std::vector<MoviList> movi;
  bool haveIdx1 = false;
  uint64_t idx1Offset = 0;
  DWORD idx1Size = 0;
  bool damaged = false;  // cut short, or holding garbage where chunks should be
};

HRESULT VisitRiffChild(const SeekableFile& file, bool first, const Chunk& chunk,
                       FileLayout* layout) {
  if (chunk.id == kListId && chunk.listType == kMovi) {
    layout->movi.push_back({chunk.data, chunk.End()});
  } else if (first && chunk.id == kListId && chunk.listType == kHdrl && !layout->haveHeaders) {
    if (chunk.size > kMaxHeaderList)
      return AVIERR_BADFORMAT;
    layout->hdrl.resize(chunk.size - 4);
    layout->hdrlBase = chunk.ListBegin();
    if (!file.ReadAt(layout->hdrlBase, layout->hdrl.data(), layout->hdrl.size()))
      return AVIERR_FILEREAD;
    layout->haveHeaders = true;
  } else if (first && chunk.id == kIdx1 && !layout->haveIdx1) {
    layout->haveIdx1 = true;
    layout->idx1Offset = chunk.data;
    layout->idx1Size = chunk.size;
  }
  return S_OK;
}

// The first `RIFF AVI ` chunk, then any `RIFF AVIX` chunks that follow it; anything after those
// is ignored.
HRESULT ReadLayout(const SeekableFile& file, FileLayout* layout) {
  const auto read = [&file](uint64_t offset, void* out, size_t n) {
    return file.ReadAt(offset, out, n);
  };
  uint64_t pos = 0;
  bool first = true;
  while (file.Size() - pos >= 12) {
    BYTE header[12];
    if (!file.ReadAt(pos, header, sizeof(header)))
      return AVIERR_FILEREAD;
    const DWORD size = ReadU32(header + 4);
    const DWORD type = ReadU32(header + 8);
    if (ReadU32(header) != kRiffId || type != (first ? kAvi : kAvix)) {
      if (first)
        return AVIERR_BADFORMAT;
      break;
    }
    if (size < 4)
      return AVIERR_BADFORMAT;
    // A RIFF reaching past the end of the file is a file cut short: it ends with the file.
    // Its last chunk then ends there too.
    uint64_t end = pos + 8 + size;
    const bool cut = end > file.Size();
    if (cut) {
      end = file.Size();
      layout->damaged = true;
    }
    const HRESULT hr = WalkChunks(
        read, pos + 12, end,
        [&](const Chunk& chunk) { return VisitRiffChild(file, first, chunk, layout); },
        cut ? &layout->damaged : nullptr);
    if (FAILED(hr))
      return hr;
    first = false;
    pos = end + (size & 1);
    if (pos > file.Size())
      break;
  }
  if (first || (layout->damaged && (!layout->haveHeaders || layout->movi.empty())))
    return AVIERR_FILEREAD;
  return layout->haveHeaders && !layout->movi.empty() ? S_OK : AVIERR_BADFORMAT;
}

// Streams without an OpenDML index take their chunks from `idx1`, or from a scan without one.
HRESULT ReadLegacyChunks(const SeekableFile& file, FileLayout& layout, StreamChunks* chunks) {
  bool usable = false;
  if (layout.haveIdx1) {
    const HRESULT hr = ReadIdx1(file, layout.idx1Offset, layout.idx1Size,
                                layout.movi.front().typeOffset, chunks, &usable, &layout.damaged);
    if (FAILED(hr))
      return hr;
  }
  return usable ? S_OK : ScanMovi(file, layout.movi, chunks, &layout.damaged);
}

// Each stream's OpenDML index, else idx1 or the scan. An OpenDML index that lists nothing (room
// reserved, never filled) counts as none.
HRESULT CollectChunks(const SeekableFile& file, FileLayout& layout,
                      const std::vector<StreamHeaders>& headers, StreamChunks* chunks) {
  OpenDmlBudget budget;
  budget.entries = std::min(file.Size() / 8, kMaxOpenDmlEntries);
  budget.cutShort = layout.damaged;
  std::vector<bool> legacy(headers.size(), true);
  for (size_t i = 0; i < headers.size(); ++i) {
    if (headers[i].indx.empty())
      continue;
    const HRESULT hr = ReadOpenDmlIndex(file, headers[i].indx, &(*chunks)[i], &budget);
    if (FAILED(hr))
      return hr;
    legacy[i] = (*chunks)[i].empty();
  }
  layout.damaged = layout.damaged || budget.damaged;
  if (std::find(legacy.begin(), legacy.end(), true) == legacy.end())
    return S_OK;
  StreamChunks found(headers.size());
  const HRESULT hr = ReadLegacyChunks(file, layout, &found);
  if (FAILED(hr))
    return hr;
  for (size_t i = 0; i < headers.size(); ++i) {
    if (legacy[i])
      (*chunks)[i] = std::move(found[i]);
  }
  return S_OK;
}

}  // namespace

HRESULT ParseAviFile(const SeekableFile& file, std::vector<ParsedStream>* streams, bool* damaged) {
  FileLayout layout;
  HRESULT hr = ReadLayout(file, &layout);
  if (FAILED(hr))
    return hr;
  std::vector<StreamHeaders> headers;
  hr = ParseHeaderList(layout.hdrl, layout.hdrlBase, &headers);
  if (FAILED(hr))
    return hr;

  StreamChunks chunks(headers.size());
  hr = CollectChunks(file, layout, headers, &chunks);
  if (FAILED(hr))
    return hr;

  for (size_t i = 0; i < headers.size(); ++i)
    streams->push_back({headers[i].info, std::move(headers[i].format), std::move(chunks[i])});
  *damaged = layout.damaged;
  return S_OK;
}

}  // namespace vfw
