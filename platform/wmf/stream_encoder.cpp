#include "platform/wmf/stream_encoder.h"

#include "platform/wmf/audio_encoder.h"
#include "platform/wmf/codec_table.h"
#include "platform/wmf/status.h"
#include "platform/wmf/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace wmf {
namespace {

// A subtype of the table whose encoder this build lacks.
bool KnownSubtype(const GUID& subtype) {
  return subtype == WMMEDIASUBTYPE_WMV1 || subtype == WMMEDIASUBTYPE_WMV2 ||
         subtype == WMMEDIASUBTYPE_MP43 || subtype == WMMEDIASUBTYPE_MP42 ||
         subtype == WMMEDIASUBTYPE_WMAudioV2 || subtype == WMMEDIASUBTYPE_MSAUDIO1 ||
         subtype == WMMEDIASUBTYPE_MP3;
}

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
  if (stream.type == WMMEDIATYPE_Video && stream.mediaType.Type().majortype == WMMEDIATYPE_Video)
    return CreateVideo(stream, inputType, encoder);
  if (stream.type == WMMEDIATYPE_Audio && stream.mediaType.Type().majortype == WMMEDIATYPE_Audio)
    return CreateAudio(stream, inputType, encoder);
  return NS_E_INVALID_OUTPUT_FORMAT;
}

DWORD MaxPreprocessingPasses(const StreamSettings& stream) {
  if (!(stream.type == WMMEDIATYPE_Video))
    return 0;
  const bool vbr = stream.properties.Number(g_wszVBREnabled).value_or(0) != 0;
  const bool quality = stream.properties.Find(g_wszVBRQuality) != nullptr;
  return !vbr || !quality ? 1 : 0;
}

bool NeedsPreprocessing(const StreamSettings& stream) {
  return stream.type == WMMEDIATYPE_Video &&
         stream.properties.Number(g_wszVBREnabled).value_or(0) != 0 &&
         stream.properties.Find(g_wszVBRQuality) == nullptr;
}

}  // namespace wmf
