/*
 * Decides whether a stream is served as stored or decoded. Decompressed picks a test by stream
 * type, applies it to the format bytes and, for a compressed format, tries to create a decoded
 * stream from the stored one. Other types, and streams whose decoder cannot be created, come back
 * as stored.
 */
#include "platform/vfw/stream_decompressor.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/vfw/decoded_audio_stream.h"
#include "platform/vfw/decoded_video_stream.h"
#include "platform/win32/media_formats.h"

namespace vfw {
namespace {

// Raw formats (RGB, YV12, YUY2, UYVY...) are given as stored, whatever the engine makes of them.
bool IsCompressedVideo(const std::vector<BYTE>& format) {
  // A format too short to hold the header counts as uncompressed.
  if (format.size() < sizeof(BITMAPINFOHEADER))
    return false;
  BITMAPINFOHEADER header;
  // Copied out because a byte vector's data need not be read through a BITMAPINFOHEADER pointer.
  std::memcpy(&header, format.data(), sizeof header);
  if (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS)
    return false;
  // FFmpeg expects a list of tag tables ended by a null.
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  const AVCodecID id = av_codec_get_id(tags, header.biCompression);
  return id != AV_CODEC_ID_NONE && id != AV_CODEC_ID_RAWVIDEO;
}

bool IsCompressedAudio(const std::vector<BYTE>& format) {
  if (format.size() < sizeof(WORD))
    return false;
  WORD tag;
  std::memcpy(&tag, format.data(), sizeof tag);
  return tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT && tag != WAVE_FORMAT_EXTENSIBLE;
}

}  // namespace

std::shared_ptr<StreamSource> Decompressed(const std::string& path, int index,
                                           std::shared_ptr<StreamSource> stored) {
  std::shared_ptr<StreamSource> decoded;
  const DWORD type = stored->Info().fccType;
  if (type == streamtypeVIDEO && IsCompressedVideo(stored->Format()))
    decoded = DecodedVideoStream::Create(path, index, *stored);
  else if (type == streamtypeAUDIO && IsCompressedAudio(stored->Format()))
    decoded = DecodedAudioStream::Create(path, index, *stored);
  return decoded != nullptr ? decoded : stored;
}

}  // namespace vfw
