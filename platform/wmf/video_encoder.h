// A video input's encoder: colour conversion and scaling with libswscale, retiming to the
// profile's frame rate, and one of the WMV/MPEG-4 encoders with the profile's rate control.
#pragma once

#include <optional>
#include <vector>

#include "platform/wmf/buffer.h"
#include "platform/wmf/codec_table.h"
#include "platform/wmf/codec_tuning.h"
#include "platform/wmf/input_format.h"
#include "platform/wmf/stream_encoder.h"
#include "platform/wmf/vc1_codec.h"

namespace wmf {

// What the profile stream asks of the encoder.
struct VideoPlan {
  const VideoCodec* codec = nullptr;
  int width = 0;
  int height = 0;
  AVRational frameRate{0, 1};
  int64_t bitrate = 0;
  DWORD bufferWindowMs = 0;
  bool vbr = false;
  std::optional<DWORD> vbrQuality;  // 0 to 100: constant quality
  DWORD peakBitrate = 0;            // "_RMAX"
  DWORD peakBufferMs = 0;           // "_BMAX"
  int keyFrameSpacing = 0;          // frames; 0 lets the encoder choose
  DWORD quality = 0;
  std::optional<DWORD> complexity;
};

// NS_E_INVALID_OUTPUT_FORMAT for a frame size or rate that no encoder takes; an odd width is
// moved to the nearest one the codec takes, with a note.
HRESULT PlanVideo(const StreamSettings& stream, const VideoCodec& codec, VideoPlan* plan);

// The lowest bit rate a second pass can reach with these first-pass statistics, in bits per
// second; 0 when the statistics cannot be read. Below it the encoder would abort the process.
double MinimumSecondPassBitrate(const std::string& stats, AVRational frameRate);

class VideoEncoder final : public StreamEncoder {
 public:
  VideoEncoder(const VideoPlan& plan, const VideoInput& input, TuningLookup tuning);

  HRESULT Open(EncodePass pass, const std::string& firstPassStats) override;
  HRESULT Encode(QWORD time, const BYTE* data, DWORD size, const PacketSink& sink) override;

  // The two halves of Encode, for a conversion thread and an encoding thread. Prepare converts
  // and retimes: a null frame is a sample dropped into a filled slot. Given the sample's buffer,
  // a frame that needs no conversion (4:2:0 at the output size) is handed on as it is, holding a
  // reference to the buffer instead of a copy.
  HRESULT Prepare(QWORD time, const BYTE* data, DWORD size, FramePtr* frame,
                  INSSBuffer* sample = nullptr);
  HRESULT EncodeFrame(AVFrame* frame, const PacketSink& sink);
  HRESULT Flush(const PacketSink& sink) override;
  const std::string& FirstPassStats() const override { return stats_; }
  const AVCodecContext* Context() const override { return context_.get(); }

 private:
  HRESULT Configure(EncodePass pass, const std::string& firstPassStats, bool tuned);
  void Convert(const BYTE* data, AVFrame* frame);
  bool TakesAsItIs() const;
  HRESULT WrapSample(const BYTE* data, DWORD size, INSSBuffer* sample, AVFrame* frame) const;
  void ExpandToBytes(const BYTE* data);
  HRESULT Send(AVFrame* frame, const PacketSink& sink);
  // A main pass that goes on past what its first pass saw (a stopped preprocessing pass) goes on
  // in one pass: the second-pass encoder would refuse every further frame.
  HRESULT ContinueInOnePass(const PacketSink& sink);

  VideoPlan plan_;
  VideoInput input_;
  TuningLookup tuning_;
  EncodePass pass_ = EncodePass::kSingle;
  CodecContextPtr context_;  // for the runtime's own VC-1 encoder, a description only
  std::unique_ptr<Vc1Codec> own_;
  // The conversion's state: used by Prepare only.
  SwsPtr scaler_;
  std::vector<BYTE> expanded_;  // 1- and 4-bit pixels widened to bytes
  int64_t lastIndex_ = -1;
  // The encoder's state: used by EncodeFrame and Flush only.
  PacketPtr packet_;
  std::string statsIn_;  // the encoder reads and cuts it while it is open
  std::string stats_;
  long framesSent_ = 0;
  long firstPassFrames_ = 0;
};

}  // namespace wmf
