// A stream of a native AVI file. Streams of fixed-size samples (audio) count samples of
// dwSampleSize bytes (or the format's nBlockAlign when the header gives none) across chunk
// boundaries; other streams have one sample per chunk, a zero-byte chunk being a dropped frame.
// The length is what the index holds, whatever the header claims.
#pragma once

#include <memory>

#include "platform/vfw/avi_parser.h"
#include "platform/vfw/stream_source.h"

namespace vfw {

// Opens a native AVI file: AVIERR_FILEOPEN when it cannot be opened, else the parser's status.
// Compressed streams are served decoded.
HRESULT OpenAviFile(const char* path, std::shared_ptr<FileSource>* file);

class AviFileStream : public StreamSource {
 public:
  // AVIERR_BADFORMAT when the stream's sample numbers do not fit a LONG.
  static HRESULT Create(std::shared_ptr<const SeekableFile> file, ParsedStream parsed,
                        std::shared_ptr<StreamSource>* stream);

  const AVISTREAMINFOA& Info() const override { return info_; }
  const std::vector<BYTE>& Format() const override { return format_; }
  HRESULT Read(const ReadRequest& request, ReadResult* result) override;

 private:
  AviFileStream(std::shared_ptr<const SeekableFile> file, ParsedStream parsed, DWORD sampleBytes);

  HRESULT ReadChunk(const ReadRequest& request, ReadResult* result) const;
  HRESULT ReadSamples(const ReadRequest& request, ReadResult* result) const;
  // The chunk holding byte `pos` of the stream's data.
  size_t ChunkAt(uint64_t pos) const;
  HRESULT CopyBytes(uint64_t pos, uint64_t count, BYTE* out) const;

  std::shared_ptr<const SeekableFile> file_;
  AVISTREAMINFOA info_;
  std::vector<BYTE> format_;
  std::vector<ChunkRef> chunks_;
  DWORD sampleBytes_;                 // 0: one sample per chunk
  std::vector<uint64_t> chunkStart_;  // byte position of each chunk in the data, and the total
};

}  // namespace vfw
