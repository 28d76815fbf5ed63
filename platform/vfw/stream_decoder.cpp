/*
 * Opens one stream of a media file with FFmpeg and hands out its decoded frames one at a time.
 * Open sets up the demuxer, then the codec; after that NextFrame pulls from the decoder and calls
 * FeedPacket when no frame is ready. The end of input sets draining_, which holds until a
 * successful Seek. ReadKeyFrames opens a demuxer of its own, so it leaves an open decoder's
 * position alone.
 */
#include "platform/vfw/stream_decoder.h"

#include <cerrno>
#include <cstdio>

extern "C" {
#include <libavutil/error.h>
}

namespace vfw {
namespace {

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void Complain(const std::string& path, int index, const std::string& why) {
  std::fprintf(stderr, "vantrel: stream %d of %s cannot be decoded: %s\n", index, path.c_str(),
               why.c_str());
}

// The file's demuxer reading stream `index` only; null (with a line on standard error) when it
// cannot be opened or has no such stream of `type`.
FormatContextPtr OpenDemuxer(const std::string& path, int index, AVMediaType type, bool probe) {
  AVFormatContext* raw = nullptr;
  int code = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  // A failed avformat_open_input leaves raw null, so format then holds nothing.
  FormatContextPtr format(raw);
  // Probing reads ahead for codec parameters the header may lack; ReadKeyFrames does without it,
  // needing only packet flags and times.
  if (code >= 0 && probe)
    code = avformat_find_stream_info(raw, nullptr);
  if (code < 0) {
    Complain(path, index, ErrorText(code));
    return nullptr;
  }
  if (index < 0 || static_cast<unsigned>(index) >= raw->nb_streams ||
      raw->streams[index]->codecpar->codec_type != type) {
    Complain(path, index, "FFmpeg sees another kind of stream there");
    return nullptr;
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i)
    raw->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  return format;
}

}  // namespace

std::unique_ptr<StreamDecoder> StreamDecoder::Open(const std::string& path, int index,
                                                   AVMediaType type) {
  std::unique_ptr<StreamDecoder> decoder(new StreamDecoder);
  decoder->format_ = OpenDemuxer(path, index, type, true);
  if (decoder->format_ == nullptr)
    return nullptr;
  // Points into format_, so it must not be used once that is closed.
  decoder->stream_ = decoder->format_->streams[index];
  const int code = decoder->OpenCodec();
  if (code < 0) {
    Complain(
        path, index,
        code == AVERROR_DECODER_NOT_FOUND ? "this FFmpeg has no decoder for it" : ErrorText(code));
    return nullptr;
  }
  return decoder;
}

int StreamDecoder::OpenCodec() {
  const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
  if (codec == nullptr)
    return AVERROR_DECODER_NOT_FOUND;
  codec_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  if (codec_ == nullptr || packet_ == nullptr)
    return AVERROR(ENOMEM);
  const int code = avcodec_parameters_to_context(codec_.get(), stream_->codecpar);
  if (code < 0)
    return code;
  // This and the thread count must be set before avcodec_open2; 0 threads lets FFmpeg choose the
  // number.
  codec_->pkt_timebase = stream_->time_base;
  codec_->thread_count = 0;
  return avcodec_open2(codec_.get(), codec, nullptr);
}

bool StreamDecoder::ReadKeyFrames(const std::string& path, int index, std::vector<int64_t>* times) {
  const FormatContextPtr format = OpenDemuxer(path, index, AVMEDIA_TYPE_VIDEO, false);
  const PacketPtr packet(av_packet_alloc());
  if (format == nullptr || packet == nullptr)
    return false;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && packet->size > 0 &&
        (packet->flags & AV_PKT_FLAG_KEY) != 0 && packet->dts != AV_NOPTS_VALUE)
      times->push_back(packet->dts);
    av_packet_unref(packet.get());
  }
  return true;
}

bool StreamDecoder::NextFrame(AVFrame* frame) {
  for (;;) {
    // A decoder that merely wants input returns AVERROR(EAGAIN), which also leads to FeedPacket.
    // The loop ends because FeedPacket returns false once draining_ is set.
    const int code = avcodec_receive_frame(codec_.get(), frame);
    if (code == 0)
      return true;
    if (code == AVERROR_EOF)
      return false;
    // Other errors are a damaged frame: decoding goes on with the next packet.
    if (!FeedPacket())
      return false;
  }
}

bool StreamDecoder::FeedPacket() {
  if (draining_)
    return false;
  for (;;) {
    av_packet_unref(packet_.get());
    const int code = av_read_frame(format_.get(), packet_.get());
    if (code < 0) {
      // The end of the file, or a read failure: what the decoder holds is still given.
      draining_ = true;
      // A null packet starts draining; returning true sends NextFrame back to collect the frames
      // still held.
      avcodec_send_packet(codec_.get(), nullptr);
      return true;
    }
    // An empty chunk is a dropped frame; fed to the decoder it would mean the end.
    if (packet_->stream_index != stream_->index || packet_->size == 0)
      continue;
    // Packets without a decode time leave this unset, so the first known time is kept.
    if (firstDts_ == AV_NOPTS_VALUE)
      firstDts_ = packet_->dts;
    // A packet the decoder refuses is dropped and the next one tried.
    if (avcodec_send_packet(codec_.get(), packet_.get()) == 0)
      return true;
  }
}

bool StreamDecoder::Seek(int64_t timestamp) {
  // The demuxer moves first, so a failed seek does not flush the decoder.
  if (av_seek_frame(format_.get(), stream_->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  // Discards frames from the old position and lets a drained decoder accept packets again.
  avcodec_flush_buffers(codec_.get());
  draining_ = false;
  firstDts_ = AV_NOPTS_VALUE;
  return true;
}

}  // namespace vfw
