// A compressed audio stream of an AVI file served decoded, as AVIFile serves it through an
// installed audio codec: 16-bit PCM at the stream's own rate and channels. The length is what
// decoding the whole stream gives, so it is exact; it is counted when first asked for, so that
// opening a file only to learn which files it reads costs nothing. Reads that go back start
// decoding again from the beginning with a fresh decoder: exact for every codec, and the engine
// reads audio forward.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vfw/stream_decoder.h"
#include "platform/vfw/stream_source.h"

namespace vfw {

class DecodedAudioStream : public StreamSource {
 public:
  // The stream `index` of the file at `path` decoded, or null (with a line on standard error)
  // when FFmpeg cannot decode it; `stored` is the same stream as stored.
  static std::shared_ptr<StreamSource> Create(const std::string& path, int index,
                                              const StreamSource& stored);

  const AVISTREAMINFOA& Info() const override;
  const std::vector<BYTE>& Format() const override { return format_; }
  HRESULT Read(const ReadRequest& request, ReadResult* result) override;

 private:
  DecodedAudioStream() = default;
  void Count();
  bool Restart();
  // Appends the next decoded frame to pending_; false at the end of the stream.
  bool Fill();
  bool Convert(const AVFrame& frame);
  // Moves the decoding position to sample frame `sample`.
  void SkipTo(uint64_t sample);
  void Describe(const AVISTREAMINFOA& stored);

  std::string path_;
  int index_ = 0;
  std::unique_ptr<StreamDecoder> decoder_;  // null after a failed restart
  FramePtr frame_;
  SwrPtr swr_;
  AVChannelLayout inLayout_{};
  AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
  int inRate_ = 0;
  int channels_ = 0;
  int rate_ = 0;
  DWORD blockAlign_ = 0;
  uint64_t length_ = 0;
  uint64_t position_ = 0;      // the sample frame at the front of pending_
  std::vector<BYTE> pending_;  // decoded and converted, not yet read
  AVISTREAMINFOA info_{};
  std::vector<BYTE> format_;
  std::mutex mutex_;
  mutable std::once_flag counted_;
};

}  // namespace vfw
