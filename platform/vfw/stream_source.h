// What the AVIFile API serves: a file of streams, each with its information block, its format
// and its samples. Native AVI files and frame-served scripts both implement it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vfw/vfw.h"

namespace vfw {

struct ReadResult {
  LONG bytes = 0;
  LONG samples = 0;
};

// A request already checked by the API: `start` lies inside the stream, `samples` is positive or
// AVISTREAMREAD_CONVENIENT, and a non-null `buffer` holds `bufferSize` (>= 0) bytes.
struct ReadRequest {
  LONG start;
  LONG samples;
  void* buffer;
  LONG bufferSize;
};

// Plans a read of samples of `sampleBytes` each, `remaining` being left in the stream: a
// convenient read takes `convenient` of them (no more than the buffer holds). Sets the counts in
// *result and *count; S_FALSE when only the counts were asked, AVIERR_BUFFERTOOSMALL when the
// buffer cannot hold them, else S_OK: the caller copies *count samples.
HRESULT PlanSampleRead(const ReadRequest& request, uint64_t remaining, uint64_t convenient,
                       DWORD sampleBytes, ReadResult* result, uint64_t* count);

class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // dwStart and dwLength give the sample numbers the stream holds.
  virtual const AVISTREAMINFOA& Info() const = 0;
  virtual const std::vector<BYTE>& Format() const = 0;
  // With a null buffer only the counts are answered.
  virtual HRESULT Read(const ReadRequest& request, ReadResult* result) = 0;
};

// The streams of one opened file, in file order. Each stream keeps alive what it reads from.
struct FileSource {
  std::vector<std::shared_ptr<StreamSource>> streams;
  // Every file the streams read: the opened file first, then (for a script) its imports and
  // sources.
  std::vector<std::string> inputFiles;
};

}  // namespace vfw
