// One writer input's encoder: converts the input's samples and encodes them for its stream.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/wmf/asf/codec_format.h"
#include "platform/wmf/ffmpeg_ptr.h"
#include "platform/wmf/media_type_block.h"
#include "platform/wmf/stream_settings.h"

namespace wmf {

enum class EncodePass { kSingle, kFirst, kSecond };

// Receives each packet, in the encoder's time base.
using PacketSink = std::function<HRESULT(AVPacket*)>;

class StreamEncoder {
 public:
  virtual ~StreamEncoder() = default;

  // Opens a fresh encoder for the pass; kSecond takes the statistics of a first pass.
  virtual HRESULT Open(EncodePass pass, const std::string& firstPassStats) = 0;
  // One sample of the input type, with its time in 100-nanosecond units.
  virtual HRESULT Encode(QWORD time, const BYTE* data, DWORD size, const PacketSink& sink) = 0;
  // Drains the encoder at the end of the stream.
  virtual HRESULT Flush(const PacketSink& sink) = 0;
  // The statistics a first pass collected.
  virtual const std::string& FirstPassStats() const = 0;
  virtual const AVCodecContext* Context() const = 0;
  // What the file's header says of the stream's format; a codec that is not FFmpeg's fills it.
  virtual AsfCodecFormat Format() const { return AsfFormatOf(Context()); }
  // The average bit rate of what was written, for a stream whose header must show it.
  virtual int64_t MeasuredBitrate() const { return 0; }
};

// The encoder for a profile stream fed with an input type. NS_E_VIDEO_CODEC_NOT_INSTALLED or
// NS_E_AUDIO_CODEC_NOT_INSTALLED when this FFmpeg build lacks the stream's codec,
// NS_E_INVALID_OUTPUT_FORMAT for a stream type no codec writes, NS_E_INVALID_INPUT_FORMAT for an
// input type the writer cannot read.
HRESULT CreateStreamEncoder(const StreamSettings& stream, const MediaTypeBlock& inputType,
                            std::unique_ptr<StreamEncoder>* encoder);

// Sends one frame to an open encoder (null drains it) and hands every packet it gives back to the
// sink. An encoder's refusal is `codecError`, with FFmpeg's reason on standard error.
HRESULT SendFrame(AVCodecContext* context, AVFrame* frame, AVPacket* packet, const char* encoder,
                  HRESULT codecError, const PacketSink& sink);

// 1 for a stream that can or must be encoded in two passes (video in CBR or two-pass VBR).
DWORD MaxPreprocessingPasses(const StreamSettings& stream);
// Two-pass VBR: VBR on without a quality to hold.
bool NeedsPreprocessing(const StreamSettings& stream);

}  // namespace wmf
