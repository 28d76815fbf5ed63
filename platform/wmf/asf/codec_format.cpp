/*
 * Translates an FFmpeg encoder's settings into the stream description that the ASF header is built
 * from. Tag, extra data and codec name are filled for both kinds of stream; then video returns
 * early with its picture fields, and audio goes on to its sample fields. MP3 gets a fixed
 * extension in place of the encoder's extra data.
 */
#include "platform/wmf/asf/codec_format.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace wmf {
namespace {

void PutLe(std::vector<uint8_t>& out, uint32_t v, int size) {
  for (int i = 0; i < size; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The MPEG Layer-3 extension of WAVEFORMATEX: one 1152-sample frame per block and LAME's usual
// encoder delay.
std::vector<uint8_t> Mp3Extension() {
  // The fields add up to 12 bytes.
  std::vector<uint8_t> ext;
  PutLe(ext, 1, 2);     // ID: MPEG
  PutLe(ext, 2, 4);     // flags: padding off
  PutLe(ext, 1152, 2);  // block size
  PutLe(ext, 1, 2);     // frames per block
  PutLe(ext, 1393, 2);  // codec delay
  return ext;
}

// In units of 100 ns: 25 frames a second invert to 1/25 and give 400000. Without a frame rate one
// tick of the time base counts as a frame.
int64_t FrameDuration(const AVCodecContext* e) {
  const AVRational frame =
      e->framerate.num > 0 && e->framerate.den > 0 ? av_inv_q(e->framerate) : e->time_base;
  return frame.den > 0 ? av_rescale(10000000, frame.num, frame.den) : 0;
}

// The encoder's own tag, else the one RIFF files use for its codec.
uint32_t Tag(const AVCodecContext* e) {
  if (e->codec_tag != 0)
    return e->codec_tag;
  const AVCodecTag* const tables[] = {e->codec_type == AVMEDIA_TYPE_VIDEO
                                          ? avformat_get_riff_video_tags()
                                          : avformat_get_riff_audio_tags(),
                                      nullptr};
  // The table list must end in a null pointer; a codec found in no table gives tag 0.
  return av_codec_get_tag(tables, e->codec_id);
}

}  // namespace

AsfCodecFormat AsfFormatOf(const AVCodecContext* e) {
  AsfCodecFormat f;
  f.video = e->codec_type == AVMEDIA_TYPE_VIDEO;
  f.tag = Tag(e);
  if (e->extradata_size > 0)
    f.extradata.assign(e->extradata, e->extradata + e->extradata_size);
  if (const AVCodecDescriptor* d = avcodec_descriptor_get(e->codec_id);
      d != nullptr && d->long_name != nullptr) {
    // Widens byte by byte, which is right for ASCII names only.
    for (const char* c = d->long_name; *c != '\0'; ++c)
      f.codecName.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  }
  if (f.video) {
    f.width = e->width;
    f.height = e->height;
    f.bitsPerPixel = e->bits_per_coded_sample > 0 ? e->bits_per_coded_sample : 24;
    f.frameDuration = FrameDuration(e);
    return f;
  }
  f.sampleRate = e->sample_rate;
  f.channels = e->ch_layout.nb_channels;
  // Bits to bytes: 128000 becomes 16000.
  f.bytesPerSecond = static_cast<uint32_t>(e->bit_rate / 8);
  if (e->codec_id == AV_CODEC_ID_MP3) {
    f.blockAlign = e->frame_size;
    f.bitsPerSample = 0;
    f.extradata = Mp3Extension();
  } else {
    f.blockAlign = e->block_align;
    f.bitsPerSample = e->bits_per_coded_sample > 0 ? e->bits_per_coded_sample : 16;
  }
  return f;
}

}  // namespace wmf
