// A compressed video stream of an AVI file served decoded, as AVIFile serves it through an
// installed decompressor: YV12 for 4:2:0 and most other YUV sources, YUY2 for 4:2:2, RGB24
// (bottom-up) for RGB and palette sources. Sample n is the frame of chunk n; an empty chunk (a
// dropped frame) shows the frame before it. Frames are decoded on demand: forward from the last
// one, or from the key frame before the one asked for (from the start, with a fresh decoder, when
// the demuxer cannot seek there).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vfw/stream_decoder.h"
#include "platform/vfw/stream_source.h"

namespace vfw {

class DecodedVideoStream : public StreamSource {
 public:
  // The stream `index` of the file at `path` decoded, or null (with a line on standard error)
  // when FFmpeg cannot decode it; `stored` is the same stream as stored.
  static std::shared_ptr<StreamSource> Create(const std::string& path, int index,
                                              StreamSource& stored);

  const AVISTREAMINFOA& Info() const override { return info_; }
  const std::vector<BYTE>& Format() const override { return format_; }
  HRESULT Read(const ReadRequest& request, ReadResult* result) override;

 private:
  DecodedVideoStream() = default;
  bool Index(StreamSource& stored);
  bool ChooseLayout();
  // Decodes until frame_ holds coded frame `coded` (or the last one when the stream ends
  // before it); false when no frame can be given.
  bool DecodeTo(LONG coded);
  bool DecodeForward(LONG coded);
  // The coded frames decoding can start from, ascending, 0 first.
  const std::vector<LONG>& Keys();
  std::vector<int64_t> KeyFrameTimes() const;
  LONG CodedOfTimestamp(int64_t timestamp) const;
  // A scaler for frame_'s size and format; false when there is none.
  bool PrepareScaler();
  void WriteFrame(BYTE* out);

  struct ScalerInput {
    int width;
    int height;
    AVPixelFormat format;
    bool operator==(const ScalerInput&) const = default;
  };

  std::string path_;
  int index_ = 0;
  std::unique_ptr<StreamDecoder> decoder_;  // null after a failed reopening
  AVISTREAMINFOA info_{};
  std::vector<BYTE> format_;
  std::vector<LONG> shown_;       // per sample: the coded (non-empty) frame it shows
  std::vector<LONG> codedChunk_;  // per coded frame: its chunk number
  std::vector<LONG> keys_;        // coded frames that decoding can start from, ascending
  FramePtr frame_;
  FramePtr scratch_;
  LONG frameIndex_ = -1;  // the coded frame in frame_
  LONG nextIndex_ = -1;   // the coded frame the decoder gives next; -1 right after a seek
  LONG landing_ = 0;      // the key frame a seek is to land on
  AVPixelFormat layout_ = AV_PIX_FMT_NONE;
  int width_ = 0;
  int height_ = 0;
  DWORD frameBytes_ = 0;
  SwsPtr sws_;
  ScalerInput scalerInput_{};
  std::mutex mutex_;
};

}  // namespace vfw
