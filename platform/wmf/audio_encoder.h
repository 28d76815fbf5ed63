// An audio input's encoder: sample rate, channels and sample format with libswresample, framing
// to the encoder's frame size, and a WMA or MP3 encoder.
#pragma once

#include <vector>

#include "platform/wmf/codec_table.h"
#include "platform/wmf/input_format.h"
#include "platform/wmf/stream_encoder.h"

namespace wmf {

struct AudioPlan {
  const AudioCodec* codec = nullptr;
  int sampleRate = 0;
  int channels = 0;
  int64_t bitrate = 0;
  int lameQuality = -1;  // LAME -V level for VBR MP3; -1 for a constant bit rate
};

// NS_E_INVALID_OUTPUT_FORMAT for a stream whose format block the codec cannot write.
HRESULT PlanAudio(const StreamSettings& stream, const AudioCodec& codec, AudioPlan* plan);

class AudioEncoder final : public StreamEncoder {
 public:
  AudioEncoder(const AudioPlan& plan, const AudioInput& input);

  HRESULT Open(EncodePass pass, const std::string& firstPassStats) override;
  HRESULT Encode(QWORD time, const BYTE* data, DWORD size, const PacketSink& sink) override;
  HRESULT Flush(const PacketSink& sink) override;
  const std::string& FirstPassStats() const override { return noStats_; }
  const AVCodecContext* Context() const override { return context_.get(); }
  int64_t MeasuredBitrate() const override;

 private:
  HRESULT Resample(const uint8_t* const* in, int count);
  HRESULT EncodeFrames(const PacketSink& sink, bool last);
  HRESULT Send(AVFrame* frame, const PacketSink& sink);

  AudioPlan plan_;
  AudioInput input_;
  CodecContextPtr context_;
  SwrPtr resampler_;
  AudioFifoPtr fifo_;
  FramePtr frame_;
  PacketPtr packet_;
  std::vector<int32_t> widened_;  // 24-bit samples as 32-bit
  std::vector<uint8_t*> planes_;
  std::vector<std::vector<uint8_t>> converted_;
  bool started_ = false;
  int64_t nextPts_ = 0;
  int64_t firstPts_ = 0;
  int64_t bytes_ = 0;
  std::string noStats_;
};

}  // namespace wmf
