/*
 * Picks and builds the encoder for a profile stream, works out whether the stream takes a
 * preprocessing pass, and runs FFmpeg's send and receive loop. CreateStreamEncoder routes by major
 * type to a video or audio builder, which finds the codec, reads the input type, plans the
 * encoding and only then constructs the encoder. A step that fails returns its own status and
 * leaves the caller's pointer untouched.
 */
#include "platform/wmf/stream_encoder.h"

#include "platform/wmf/audio_encoder.h"
#include "platform/wmf/codec_table.h"
#include "platform/wmf/log.h"
#include "platform/wmf/status.h"
#include "platform/wmf/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace wmf {
namespace {

// Media subtypes of this family share the tail of the PCM GUID and differ only in Data1, which
// holds a FourCC or a wave format tag such as 0x0162.
constexpr GUID SubtypeOf(DWORD code) {
  GUID g = WMMEDIASUBTYPE_PCM;
  g.Data1 = code;
  return g;
}

// Windows Media codecs a profile may name that this runtime has no encoder for (the later
// generations among them), besides the rows of the table whose encoder this build lacks: a
// missing codec, not a format no file can hold.
const GUID kWindowsMediaCodecs[] = {
    WMMEDIASUBTYPE_WMV1,
    WMMEDIASUBTYPE_WMV2,
    WMMEDIASUBTYPE_MP43,
    WMMEDIASUBTYPE_MP42,
    WMMEDIASUBTYPE_WMV3,
    SubtypeOf(MakeFourCC('W', 'M', 'V', 'A')),
    WMMEDIASUBTYPE_WVC1,
    SubtypeOf(MakeFourCC('W', 'V', 'P', '2')),
    SubtypeOf(MakeFourCC('M', 'S', 'S', '1')),
    SubtypeOf(MakeFourCC('M', 'S', 'S', '2')),
    WMMEDIASUBTYPE_MSAUDIO1,
    WMMEDIASUBTYPE_WMAudioV2,
    SubtypeOf(0x0162),  // Windows Media Audio 9 Professional
    SubtypeOf(0x0163),  // Windows Media Audio 9 Lossless
    SubtypeOf(0x000A),  // Windows Media Audio 9 Voice
    WMMEDIASUBTYPE_MP3,
};

// Consulted only after the codec table has no match, to choose between a missing codec and an
// invalid output format.
bool KnownSubtype(const GUID& subtype) {
  for (const GUID& known : kWindowsMediaCodecs) {
    if (known == subtype)
      return true;
  }
  return false;
}

// The codec is looked up first, so a missing codec is reported even when the input type is
// unreadable too.
HRESULT CreateVideo(const StreamSettings& stream, const MediaTypeBlock& inputType,
                    std::unique_ptr<StreamEncoder>* encoder) {
  const VideoCodec* codec = FindVideoCodec(stream.mediaType.Type().subtype);
  if (codec == nullptr)
    return KnownSubtype(stream.mediaType.Type().subtype) ? NS_E_VIDEO_CODEC_NOT_INSTALLED
                                                         : NS_E_INVALID_OUTPUT_FORMAT;
  VideoInput input;
  HRESULT hr = ReadVideoInput(inputType, &input);
  if (FAILED(hr))
    return hr;
  VideoPlan plan;
  hr = PlanVideo(stream, *codec, &plan);
  if (FAILED(hr))
    return hr;
  *encoder = std::make_unique<VideoEncoder>(plan, input, ReadUserTuningValue);
  return S_OK;
}

// Follows the same order as CreateVideo, so both kinds of stream report failures with the same
// priority.
HRESULT CreateAudio(const StreamSettings& stream, const MediaTypeBlock& inputType,
                    std::unique_ptr<StreamEncoder>* encoder) {
  const AudioCodec* codec = FindAudioCodec(stream.mediaType.Type().subtype);
  if (codec == nullptr)
    return KnownSubtype(stream.mediaType.Type().subtype) ? NS_E_AUDIO_CODEC_NOT_INSTALLED
                                                         : NS_E_INVALID_OUTPUT_FORMAT;
  AudioInput input;
  HRESULT hr = ReadAudioInput(inputType, &input);
  if (FAILED(hr))
    return hr;
  AudioPlan plan;
  hr = PlanAudio(stream, *codec, &plan);
  if (FAILED(hr))
    return hr;
  *encoder = std::make_unique<AudioEncoder>(plan, input);
  return S_OK;
}

}  // namespace

HRESULT CreateStreamEncoder(const StreamSettings& stream, const MediaTypeBlock& inputType,
                            std::unique_ptr<StreamEncoder>* encoder) {
  if (stream.mediaType.Empty() || inputType.Empty())
    return NS_E_INVALID_REQUEST;
  // The stream's type and the major type of its media type must agree; a mix of audio and video
  // falls through to NS_E_INVALID_OUTPUT_FORMAT.
  if (stream.type == WMMEDIATYPE_Video && stream.mediaType.Type().majortype == WMMEDIATYPE_Video)
    return CreateVideo(stream, inputType, encoder);
  if (stream.type == WMMEDIATYPE_Audio && stream.mediaType.Type().majortype == WMMEDIATYPE_Audio)
    return CreateAudio(stream, inputType, encoder);
  return NS_E_INVALID_OUTPUT_FORMAT;
}

DWORD MaxPreprocessingPasses(const StreamSettings& stream) {
  if (!(stream.type == WMMEDIATYPE_Video))
    return 0;
  // An absent property, or one that is not a number, counts as VBR off.
  const bool vbr = stream.properties.Number(g_wszVBREnabled).value_or(0) != 0;
  const bool quality = stream.properties.Find(g_wszVBRQuality) != nullptr;
  // With VBR off, or on without a quality, the answer is 1; with VBR on and a quality set it is 0.
  // Only the presence of the quality property matters, not its value.
  return !vbr || !quality ? 1 : 0;
}

// Reads the same properties as MaxPreprocessingPasses, so the two must change together. With VBR
// off this is false while the other gives 1: the pass is allowed but not required.
bool NeedsPreprocessing(const StreamSettings& stream) {
  return stream.type == WMMEDIATYPE_Video &&
         stream.properties.Number(g_wszVBREnabled).value_or(0) != 0 &&
         stream.properties.Find(g_wszVBRQuality) == nullptr;
}

HRESULT SendFrame(AVCodecContext* context, AVFrame* frame, AVPacket* packet, const char* encoder,
                  HRESULT codecError, const PacketSink& sink) {
  char text[128];
  int err = avcodec_send_frame(context, frame);
  if (err < 0) {
    Note("%s failed: %s", encoder, AvErrorText(err, text));
    return codecError;
  }
  for (;;) {
    err = avcodec_receive_packet(context, packet);
    // EAGAIN means the encoder wants another frame, and EOF that draining is complete; both are
    // normal ends. Taking packets until then leaves room for the next frame to be sent.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
      return S_OK;
    if (err < 0) {
      Note("%s failed: %s", encoder, AvErrorText(err, text));
      return codecError;
    }
    HRESULT hr = sink(packet);
    // Released before the result is tested, so a failing sink does not leave data in the packet. A
    // sink that needs the data after it returns must keep its own reference or copy.
    av_packet_unref(packet);
    if (FAILED(hr))
      return hr;
  }
}

}  // namespace wmf
