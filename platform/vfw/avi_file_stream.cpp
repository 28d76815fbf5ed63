/*
 * Opens an AVI file as a set of streams and serves reads of their samples. The parser supplies
 * each stream's headers and chunk positions, and Create settles the sample size, which decides how
 * every later read works: by whole chunk, or by byte position across chunks. For the latter, a
 * table of running byte totals maps a position in the stream's data to a chunk and so to a file
 * offset. The streams share one open file, which stays alive as long as any of them holds it.
 */
#include "platform/vfw/avi_file_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/vfw/stream_decompressor.h"
#include "platform/win32/media_formats.h"

namespace vfw {
namespace {

constexpr uint64_t kMaxLong = std::numeric_limits<LONG>::max();

// Returns 0 for streams read a chunk at a time. Audio without a usable size in either header also
// ends up there.
DWORD SampleBytesOf(const ParsedStream& parsed) {
  if (parsed.info.fccType != streamtypeAUDIO)
    return 0;
  if (parsed.info.dwSampleSize != 0)
    return parsed.info.dwSampleSize;
  // A format that stops just before wBitsPerSample is accepted, as nBlockAlign is already complete
  // by then. The copy avoids reading the struct from unaligned bytes.
  if (parsed.format.size() >= offsetof(WAVEFORMATEX, wBitsPerSample)) {
    WAVEFORMATEX wave{};
    std::memcpy(&wave, parsed.format.data(), offsetof(WAVEFORMATEX, wBitsPerSample));
    return wave.nBlockAlign;
  }
  return 0;
}

}  // namespace

HRESULT OpenAviFile(const char* path, std::shared_ptr<FileSource>* file) {
  std::shared_ptr<const SeekableFile> opened = SeekableFile::Open(path);
  if (opened == nullptr)
    return AVIERR_FILEOPEN;
  std::vector<ParsedStream> parsed;
  bool damaged = false;
  HRESULT hr = ParseAviFile(*opened, &parsed, &damaged);
  if (FAILED(hr))
    return hr;
  if (damaged)
    std::fprintf(stderr,
                 "AVIFile: \"%s\" is damaged (cut short or overwritten); reading what it holds\n",
                 path);
  auto source = std::make_shared<FileSource>();
  // One stream that cannot be created fails the whole open, and *file is then left untouched.
  for (ParsedStream& stream : parsed) {
    std::shared_ptr<StreamSource> created;
    hr = AviFileStream::Create(opened, std::move(stream), &created);
    if (FAILED(hr))
      return hr;
    const int index = static_cast<int>(source->streams.size());
    source->streams.push_back(Decompressed(path, index, std::move(created)));
  }
  source->inputFiles.emplace_back(path);
  *file = std::move(source);
  return S_OK;
}

HRESULT AviFileStream::Create(std::shared_ptr<const SeekableFile> file, ParsedStream parsed,
                              std::shared_ptr<StreamSource>* stream) {
  const DWORD sampleBytes = SampleBytesOf(parsed);
  std::shared_ptr<AviFileStream> created(
      new AviFileStream(std::move(file), std::move(parsed), sampleBytes));
  // The last entry of chunkStart_ is the total byte count. The division drops an incomplete final
  // sample: 10 bytes at 4 per sample give 2.
  const uint64_t length =
      sampleBytes != 0 ? created->chunkStart_.back() / sampleBytes : created->chunks_.size();
  const uint64_t start = created->info_.dwStart;
  // Start is tested first so that the subtraction cannot wrap; together the tests keep start +
  // length within a LONG.
  if (start > kMaxLong || length > kMaxLong - start)
    return AVIERR_BADFORMAT;
  created->info_.dwLength = static_cast<DWORD>(length);
  created->info_.dwSampleSize = sampleBytes != 0 ? sampleBytes : created->info_.dwSampleSize;
  *stream = std::move(created);
  return S_OK;
}

AviFileStream::AviFileStream(std::shared_ptr<const SeekableFile> file, ParsedStream parsed,
                             DWORD sampleBytes)
    : file_(std::move(file)),
      info_(parsed.info),
      format_(std::move(parsed.format)),
      chunks_(std::move(parsed.chunks)),
      sampleBytes_(sampleBytes) {
  // Chunks of 100, 0 and 50 bytes give 0, 100, 100, 150. The extra last entry lets chunk k always
  // end at chunkStart_[k + 1].
  chunkStart_.reserve(chunks_.size() + 1);
  uint64_t pos = 0;
  for (const ChunkRef& chunk : chunks_) {
    chunkStart_.push_back(pos);
    pos += chunk.size;
  }
  chunkStart_.push_back(pos);
}

HRESULT AviFileStream::Read(const ReadRequest& request, ReadResult* result) {
  return sampleBytes_ != 0 ? ReadSamples(request, result) : ReadChunk(request, result);
}

HRESULT AviFileStream::ReadChunk(const ReadRequest& request, ReadResult* result) const {
  // Sample numbers begin at dwStart, so request.start must lie within dwStart and the stream's
  // length from there.
  const ChunkRef& chunk = chunks_[static_cast<size_t>(request.start) - info_.dwStart];
  // Set before the buffer is looked at, so a size query and AVIERR_BUFFERTOOSMALL both report the
  // bytes needed.
  result->bytes = static_cast<LONG>(chunk.size);
  if (request.buffer == nullptr) {
    result->samples = 1;
    return S_OK;
  }
  if (chunk.size > static_cast<DWORD>(request.bufferSize))
    return AVIERR_BUFFERTOOSMALL;
  if (!file_->ReadAt(chunk.offset, request.buffer, chunk.size))
    return AVIERR_FILEREAD;
  result->samples = 1;
  return S_OK;
}

HRESULT AviFileStream::ReadSamples(const ReadRequest& request, ReadResult* result) const {
  const uint64_t first = static_cast<uint64_t>(request.start) - info_.dwStart;
  const uint64_t remaining = info_.dwLength - first;
  uint64_t count = remaining;
  if (request.samples == AVISTREAMREAD_CONVENIENT) {
    // The rest of the chunk the first sample starts in.
    const uint64_t pos = first * sampleBytes_;
    const uint64_t chunkEnd = chunkStart_[ChunkAt(pos) + 1];
    // Rounds up to include a sample that straddles the chunk's end: with 4-byte samples and a
    // 10-byte chunk, sample 1 starts at 4 and (10 - 4 + 3) / 4 gives 2 samples, the second running
    // into the next chunk.
    count = std::min(remaining,
                     std::max<uint64_t>(1, (chunkEnd - pos + sampleBytes_ - 1) / sampleBytes_));
    if (request.buffer != nullptr)
      count = std::min<uint64_t>(count, static_cast<uint64_t>(request.bufferSize) / sampleBytes_);
  } else {
    // An explicit count is not cut to the buffer; one that does not fit fails below with the
    // needed bytes reported.
    count = std::min<uint64_t>(remaining, static_cast<uint64_t>(request.samples));
  }
  // Keeps the byte count within a LONG for the cast below.
  count = std::min(count, kMaxLong / sampleBytes_);
  const uint64_t bytes = count * sampleBytes_;
  result->bytes = static_cast<LONG>(bytes);
  if (request.buffer == nullptr) {
    result->samples = static_cast<LONG>(count);
    return S_OK;
  }
  // A count of 0 arises when a convenient read's buffer is smaller than one sample.
  if (count == 0 || bytes > static_cast<uint64_t>(request.bufferSize))
    return AVIERR_BUFFERTOOSMALL;
  const HRESULT hr = CopyBytes(first * sampleBytes_, bytes, static_cast<BYTE*>(request.buffer));
  if (FAILED(hr))
    return hr;
  result->samples = static_cast<LONG>(count);
  return S_OK;
}

size_t AviFileStream::ChunkAt(uint64_t pos) const {
  // The last chunk starting at or before pos; zero-byte chunks before it are skipped.
  const auto next = std::upper_bound(chunkStart_.begin(), chunkStart_.end() - 1, pos);
  // Leaving the total out of the search makes a position at the very end give the last chunk.
  return static_cast<size_t>(next - chunkStart_.begin()) - 1;
}

HRESULT AviFileStream::CopyBytes(uint64_t pos, uint64_t count, BYTE* out) const {
  const uint64_t end = pos + count;
  for (size_t k = ChunkAt(pos); pos < end; ++k) {
    // With two 10-byte chunks, 4 bytes from position 8 are read as 2 and 2. A zero-byte chunk on
    // the way takes 0 and the loop moves on.
    const uint64_t take = std::min(end, chunkStart_[k + 1]) - pos;
    if (!file_->ReadAt(chunks_[k].offset + (pos - chunkStart_[k]), out, take))
      return AVIERR_FILEREAD;
    pos += take;
    out += take;
  }
  return S_OK;
}

}  // namespace vfw
