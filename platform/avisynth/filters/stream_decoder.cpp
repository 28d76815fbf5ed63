/*
 * Demuxes one stream of a media file with libavformat and decodes it with libavcodec. Construction
 * opens the file, picks the stream and opens its decoder; after that NextFrame feeds the decoder
 * with packets from ReadPacket until a frame comes out, and drains it at the end of the file.
 * flushing_ and drained_ hold how far that draining has gone, and Seek and Rewind clear them so
 * that reading can start again. DecodeIndexed goes past the demuxer and moves the file position
 * itself, so a Seek or Rewind must come before packets are next read in order.
 */
#include "platform/avisynth/filters/stream_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/avisynth/usable_cores.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace avs {

namespace {

// A decoder that keeps failing on consecutive packets has hit a broken file, not one bad packet.
constexpr int kMaxConsecutiveFailures = 100;

const char* TypeName(AVMediaType type) {
  return type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
}

}  // namespace

// Throws instead of returning an empty handle, so callers can use the frame without a check.
FramePtr MakeFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame)
    throw std::bad_alloc();
  return frame;
}

PacketPtr MakePacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet)
    throw std::bad_alloc();
  return packet;
}

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // av_strerror writes a generic text for codes it does not know, so the message is never empty.
  av_strerror(code, text, sizeof text);
  return text;
}

StreamDecoder::StreamDecoder(const std::string& path, AVMediaType type, StreamChoice choice,
                             uint32_t fourcc)
    : path_(path), type_(type), fourcc_(fourcc), packet_(MakePacket()) {
  Open(type, choice);
}

// A code of 0 means that FFmpeg gave no reason, and the message then ends after `what`.
void StreamDecoder::Fail(const std::string& what, int code) const {
  std::string message = "\"" + path_ + "\": " + what;
  if (code != 0)
    message += ": " + AvErrorText(code);
  throw Error(message, ErrorKind::kSource);
}

void StreamDecoder::Open(AVMediaType type, StreamChoice choice) {
  // A pipe or a device could block the open, or feed without end.
  struct stat info {};
  // Only a path that exists and is not a regular file is refused here. When stat fails, as it does
  // for a missing file or a "concat:" list, the open below decides.
  if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    Fail("cannot open the file: it is not a regular file (a pipe, device or folder)", 0);
  AVFormatContext* raw = nullptr;
  // A script names files: no network, pipe or other protocol is reached through a source. The
  // sources themselves may join files ("concat:a|b", for a DVD title's VOB files).
  AVDictionary* options = nullptr;
  const bool joined = path_.rfind("concat:", 0) == 0;
  av_dict_set(&options, "protocol_whitelist", joined ? "concat,file" : "file", 0);
  int status = avformat_open_input(&raw, path_.c_str(), nullptr, &options);
  // The dictionary is freed before the status is looked at, so the failing path does not leak it.
  // On failure avformat_open_input has already freed the context, which is why format_ takes it
  // over only after the check.
  av_dict_free(&options);
  if (status < 0)
    Fail("cannot open the file", status);
  format_.reset(raw);
  decode_times_only_ = std::strcmp(format_->iformat->name, "avi") == 0;
  status = avformat_find_stream_info(format_.get(), nullptr);
  if (status < 0)
    Fail("cannot read the stream information", status);
  int index = FindStream(type, choice);
  // A missing stream gets its own error type, so that callers can tell it from a file that cannot
  // be read.
  if (index < 0)
    throw MissingTrack("\"" + path_ + "\": no such " + TypeName(type) + " track");
  stream_ = format_->streams[index];
  // Discarding the other streams lets the demuxer skip their data instead of building packets that
  // ReadPacket would throw away.
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (static_cast<int>(i) != index)
      format_->streams[i]->discard = AVDISCARD_ALL;
  }
  OpenDecoder();
}

int StreamDecoder::FindStream(AVMediaType type, StreamChoice choice) const {
  int best = -1;
  int nth = 0;
  int64_t best_area = -1;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVCodecParameters* par = format_->streams[i]->codecpar;
    // An absolute index counts every stream and must also be of the right type. This test comes
    // before the one for attached pictures, so a cover image can still be opened by its index.
    if (choice.rule == StreamChoice::Rule::kAbsoluteIndex) {
      if (static_cast<int>(i) == choice.number && par->codec_type == type)
        return i;
      continue;
    }
    if (par->codec_type != type)
      continue;
    // Cover art is stored as a video stream; without this test a music file with a cover would
    // pass for a video.
    if (type == AVMEDIA_TYPE_VIDEO &&
        (format_->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      continue;
    }
    switch (choice.rule) {
      case StreamChoice::Rule::kFirst:
        return i;
      case StreamChoice::Rule::kNthOfType:
        // The counter moves only on streams that got this far, so number 1 is the second real
        // stream of the type. A number that is never reached leaves -1.
        if (nth++ == choice.number)
          return i;
        break;
      case StreamChoice::Rule::kLargest: {
        int64_t area = int64_t{par->width} * par->height;
        // Only a strictly larger picture wins, so the earlier of two equal streams is kept.
        // Starting from -1 lets even a stream of unknown size, 0x0, be chosen.
        if (area > best_area) {
          best_area = area;
          best = i;
        }
        break;
      }
      case StreamChoice::Rule::kAbsoluteIndex:
        break;
    }
  }
  return best;
}

void StreamDecoder::OpenDecoder() {
  if (fourcc_ != 0) {
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecID forced = av_codec_get_id(tags, fourcc_);
    if (forced == AV_CODEC_ID_NONE) {
      // The number is turned back into text with the lowest byte first.
      const char text[] = {static_cast<char>(fourcc_), static_cast<char>(fourcc_ >> 8),
                           static_cast<char>(fourcc_ >> 16), static_cast<char>(fourcc_ >> 24), 0};
      Fail(std::string("no decoder for the FourCC \"") + text + "\"", 0);
    }
    // The override must come before the decoder is looked up and the parameters are copied. Rewind
    // opens a new stream with the file's own codec, so this runs again there from the stored
    // fourcc_.
    stream_->codecpar->codec_id = forced;
    stream_->codecpar->codec_tag = fourcc_;
  }
  const AVCodec* decoder = avcodec_find_decoder(stream_->codecpar->codec_id);
  if (!decoder) {
    Fail(std::string("no decoder for the codec \"") +
             avcodec_get_name(stream_->codecpar->codec_id) + "\"",
         0);
  }
  codec_.reset(avcodec_alloc_context3(decoder));
  if (!codec_)
    throw std::bad_alloc();
  int status = avcodec_parameters_to_context(codec_.get(), stream_->codecpar);
  if (status < 0)
    Fail("cannot set up the decoder", status);
  codec_->pkt_timebase = stream_->time_base;
  if (stream_->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Video decoding gets one to four threads: 16 usable cores still give 4.
    codec_->thread_count = std::clamp(UsableCores(), 1, 4);
  }
  status = avcodec_open2(codec_.get(), decoder, nullptr);
  if (status < 0)
    Fail("cannot open the decoder", status);
}

bool StreamDecoder::ReadPacket(AVPacket* packet) {
  for (;;) {
    av_packet_unref(packet);
    int status = av_read_frame(format_.get(), packet);
    if (status == AVERROR_EOF)
      return false;
    if (status < 0) {
      // A file cut off in the middle of a packet can give a read error at its very end; that
      // counts as the end of the stream and not as a failure.
      if (format_->pb && avio_feof(format_->pb))
        return false;
      Fail("cannot read the file", status);
    }
    if (packet->stream_index != stream_->index)
      continue;
    // An AVI stores decode order only: a presentation time is the demuxer's guess, and without
    // a parser (a FourCC it does not know) it guesses wrongly. Decode times alone are kept.
    if (decode_times_only_)
      packet->pts = AV_NOPTS_VALUE;
    return true;
  }
}

// The decoder is asked for a frame first and gets a new packet only when it answers EAGAIN, since
// one packet may yield several frames or none.
bool StreamDecoder::NextFrame(AVFrame* frame) {
  for (;;) {
    int status = avcodec_receive_frame(codec_.get(), frame);
    if (status >= 0) {
      failures_ = 0;
      return true;
    }
    if (status == AVERROR_EOF) {
      drained_ = true;
      return false;
    }
    if (status != AVERROR(EAGAIN)) {
      // One broken frame is skipped; a decoder that keeps failing has met a broken file.
      if (++failures_ > kMaxConsecutiveFailures)
        Fail("cannot decode", status);
      continue;
    }
    if (drained_)
      return false;
    if (flushing_) {
      drained_ = true;
      return false;
    }
    if (!ReadPacket(packet_.get())) {
      flushing_ = true;
      // A null packet starts the draining: frames the decoder held back for reordering come out in
      // the next rounds, until it reports the end.
      avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    status = avcodec_send_packet(codec_.get(), packet_.get());
    if (status < 0 && status != AVERROR(EAGAIN) && ++failures_ > kMaxConsecutiveFailures) {
      Fail("cannot decode", status);
    }
  }
}

bool StreamDecoder::Seek(int64_t timestamp) {
  // The range ends at the timestamp, so the demuxer may not land after it. The older call is the
  // second try for demuxers that refuse the first.
  int status = avformat_seek_file(format_.get(), stream_->index, INT64_MIN, timestamp, timestamp,
                                  AVSEEK_FLAG_BACKWARD);
  if (status < 0)
    status = av_seek_frame(format_.get(), stream_->index, timestamp, AVSEEK_FLAG_BACKWARD);
  // The decoder is reset even when both seeks failed, so frames it still held are lost either way.
  avcodec_flush_buffers(codec_.get());
  flushing_ = false;
  drained_ = false;
  failures_ = 0;
  return status >= 0;
}

bool StreamDecoder::DecodeIndexed(int n, AVFrame* frame) {
  const AVIndexEntry* entry = avformat_index_get_entry(stream_, n);
  AVIOContext* io = format_->pb;
  const int index = stream_->index;
  // The chunk header has two digits for the stream's number, which rules out an index above 99.
  if (!entry || !io || entry->size <= 0 || index > 99 || avio_seek(io, entry->pos, SEEK_SET) < 0)
    return false;
  // The chunk's header: the stream's number in two digits, a two-letter type, the data's size.
  uint8_t header[8];
  // Stream 1 must start with "01". The two type letters are not compared, but the size must equal
  // the index entry's, so a wrong position is noticed before any data is decoded.
  if (avio_read(io, header, sizeof header) != sizeof header || header[0] != '0' + index / 10 ||
      header[1] != '0' + index % 10 || AV_RL32(header + 4) != static_cast<uint32_t>(entry->size)) {
    return false;
  }
  const int size = entry->size;
  // The pool is replaced only when a chunk is larger than its buffers; smaller ones reuse them.
  // Buffers still held elsewhere stay valid, as FFmpeg frees an old pool only after its last
  // buffer comes back.
  if (!pool_ || size > pool_size_) {
    pool_.reset(av_buffer_pool_init(size + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
    pool_size_ = pool_ ? size : 0;
  }
  AVBufferRef* buffer = pool_ ? av_buffer_pool_get(pool_.get()) : nullptr;
  if (!buffer)
    throw std::bad_alloc();
  av_packet_unref(packet_.get());
  packet_->buf = buffer;
  packet_->data = buffer->data;
  packet_->size = size;
  if (avio_read(io, packet_->data, size) != size) {
    av_packet_unref(packet_.get());
    return false;
  }
  // Decoders may read a little past the end of the data, so the padding must be there and be zero.
  std::memset(packet_->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  packet_->stream_index = index;
  packet_->dts = entry->timestamp;
  packet_->flags = AV_PKT_FLAG_KEY;
  packet_->pos = entry->pos;
  // A decoder that has begun to drain refuses new packets until it is flushed.
  if (flushing_ || drained_) {
    avcodec_flush_buffers(codec_.get());
    flushing_ = false;
    drained_ = false;
  }
  const int sent = avcodec_send_packet(codec_.get(), packet_.get());
  av_packet_unref(packet_.get());
  // The frame has to come out at once. A decoder that wants more input first answers EAGAIN, and
  // that counts as false.
  return sent >= 0 && avcodec_receive_frame(codec_.get(), frame) >= 0;
}

void StreamDecoder::Rewind() {
  // Reopening is the one way back to the first packet that every demuxer honours.
  int index = stream_->index;
  codec_.reset();
  format_.reset();
  stream_ = nullptr;
  Open(type_, StreamChoice{StreamChoice::Rule::kAbsoluteIndex, index});
  flushing_ = false;
  drained_ = false;
  failures_ = 0;
}

}  // namespace avs
