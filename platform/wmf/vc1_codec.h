// The runtime's own VC-1 encoder, Main profile (WMV3) or Advanced profile (WVC1, by the codec's
// FourCC), behind the calls of a video encoder: the plan and the tuning values become its
// settings, its packets become FFmpeg packets for the muxer, and a codec context that is never
// opened describes the stream to the muxer.
#pragma once

#include <memory>
#include <string>

#include "codecs/vc1/encoder.h"
#include "platform/wmf/codec_tuning.h"
#include "platform/wmf/stream_encoder.h"

namespace wmf {

struct VideoPlan;

// The settings of a plan in a pass, tuned by the stored values.
vantrel::vc1::Settings Vc1SettingsFor(const VideoPlan& plan, EncodePass pass,
                                      const std::string& firstPassStats,
                                      const TuningLookup& tuning);

class Vc1Codec {
 public:
  // NS_E_VIDEO_CODEC_ERROR, with the reason on standard error, for settings the encoder refuses.
  HRESULT Open(const VideoPlan& plan, EncodePass pass, const std::string& firstPassStats,
               const TuningLookup& tuning, CodecContextPtr* description);
  // One frame, or null at the end; every packet goes to the sink, in frame-count time.
  HRESULT Send(const AVFrame* frame, const PacketSink& sink);
  std::string FirstPassStats() const;

 private:
  std::unique_ptr<vantrel::vc1::Encoder> encoder_;
  PacketPtr packet_;
};

}  // namespace wmf
