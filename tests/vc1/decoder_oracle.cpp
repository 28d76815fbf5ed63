/*
 * Runs the packets of an encoder through an FFmpeg decoder and returns the first disagreement as
 * text, with an empty string meaning agreement. WMV3 input takes the direct path, where a packet
 * goes in and its picture is compared at once. VC-1 input parks each reconstruction in a map by
 * pts until the decoder releases that picture. Log messages land in one process-wide list that is
 * emptied after each step, so what one oracle provokes is reported by that oracle's own call. An
 * end-of-stream call completes the VC-1 path.
 */
#include "tests/vc1/decoder_oracle.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace vc1test {

namespace {

// Guards g_messages, because FFmpeg may call the log callback from whichever thread is decoding.
std::mutex g_logMutex;
std::vector<std::string> g_messages;

void RecordLog(void* avcl, int level, const char* fmt, va_list args) {
  // FFmpeg's levels grow as messages get less severe, so this drops verbose and debug output and
  // keeps info, warnings and errors.
  if (level > AV_LOG_INFO)
    return;
  char line[1024];
  int prefix = 1;
  av_log_format_line(avcl, level, fmt, args, line, sizeof(line), &prefix);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_messages.emplace_back(line);
}

// Empties the list while reading it, so a message is reported once and not blamed on a later
// packet.
std::string TakeMessages() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::string all;
  for (const std::string& m : g_messages)
    all += m;
  g_messages.clear();
  return all;
}

}  // namespace

DecoderOracle::DecoderOracle(const std::array<uint8_t, 4>& header, int width, int height,
                             bool bitexact)
    : DecoderOracle(std::vector<uint8_t>(header.begin(), header.end()), OracleCodec::kWmv3, width,
                    height, bitexact) {}

DecoderOracle::DecoderOracle(const std::vector<uint8_t>& privateData, OracleCodec codecKind,
                             int width, int height, bool bitexact)
    : codec_(codecKind), width_(width), height_(height) {
  av_log_set_callback(RecordLog);
  const AVCodec* codec =
      avcodec_find_decoder(codecKind == OracleCodec::kVc1 ? AV_CODEC_ID_VC1 : AV_CODEC_ID_WMV3);
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  context_->width = width;
  context_->height = height;
  const size_t size = privateData.size();
  // The context owns extradata and avcodec_free_context releases it, so it has to come from
  // FFmpeg's allocator. The zeroed padding is needed because bit readers may read past the end.
  context_->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(context_->extradata, privateData.data(), size);
  context_->extradata_size = static_cast<int>(size);
  if (bitexact)
    context_->flags |= AV_CODEC_FLAG_BITEXACT;
  // Frame threading would delay output, while Decode expects the picture straight after its
  // packet.
  context_->thread_count = 1;
  if (avcodec_open2(context_, codec, nullptr) < 0)
    initError_ = "decoder refused to open";
  // Drained even when opening failed, so that set-up messages don't surface in the first Check.
  const std::string messages = TakeMessages();
  if (initError_.empty() && !messages.empty())
    initError_ = "decoder init: " + messages;
}

DecoderOracle::~DecoderOracle() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
  av_log_set_callback(av_log_default_callback);
}

std::string DecoderOracle::Send(const vantrel::vc1::Packet& packet) {
  av_packet_unref(packet_);
  if (av_new_packet(packet_, static_cast<int>(packet.data.size())) < 0)
    return "out of memory";
  std::memcpy(packet_->data, packet.data.data(), packet.data.size());
  packet_->pts = packet.pts;
  packet_->dts = packet.dts;
  if (packet.key)
    packet_->flags |= AV_PKT_FLAG_KEY;
  if (avcodec_send_packet(context_, packet_) < 0)
    return "send_packet failed";
  return {};
}

// The error, or else what the decoder logged meanwhile.
std::string DecoderOracle::WithDecoderMessages(std::string error) {
  // Taken even when there is an error already, which wins over the messages; left in the list,
  // they would be blamed on the next packet.
  const std::string messages = TakeMessages();
  if (error.empty() && !messages.empty())
    error = "decoder said: " + messages;
  return error;
}

std::string DecoderOracle::Decode(const vantrel::vc1::Packet& packet) {
  if (std::string error = Send(packet); !error.empty())
    return error;
  const int ret = avcodec_receive_frame(context_, frame_);
  if (ret < 0)
    return "no picture for the packet";
  if (frame_->decode_error_flags != 0) {
    return "decode_error_flags " + std::to_string(frame_->decode_error_flags);
  }
  return {};
}

std::string DecoderOracle::Compare(const vantrel::vc1::Picture& recon) const {
  for (int c = 0; c < 3; ++c) {
    const vantrel::vc1::Plane& plane = recon.planes[c];
    for (int y = 0; y < plane.height(); ++y) {
      // Rows are linesize apart, which can exceed the plane's width because of padding.
      const uint8_t* decoded = frame_->data[c] + static_cast<ptrdiff_t>(y) * frame_->linesize[c];
      const uint8_t* ours = plane.Row(y);
      for (int x = 0; x < plane.width(); ++x) {
        if (decoded[x] != ours[x]) {
          char where[160];
          // Macroblocks span 16 luma or 8 chroma samples: x = 35 is in column 2 of plane 0 but
          // column 4 of plane 1.
          std::snprintf(where, sizeof(where),
                        "plane %d at (%d,%d) (macroblock %d,%d): decoder %d, encoder %d", c, x, y,
                        c == 0 ? x / 16 : x / 8, c == 0 ? y / 16 : y / 8, decoded[x], ours[x]);
          return where;
        }
      }
    }
  }
  return {};
}

// WMV3 pictures were each compared within Check, so nothing is left to drain.
std::string DecoderOracle::Finish() {
  return codec_ == OracleCodec::kVc1 ? Flush() : std::string();
}

std::string DecoderOracle::Check(const vantrel::vc1::Packet& packet,
                                 const vantrel::vc1::Picture& recon) {
  if (codec_ == OracleCodec::kVc1) {
    std::string error = CheckReordered(packet, recon);
    // One picture held back is the decoder's reordering delay; more is a lost picture.
    if (error.empty() && held_.size() > 1)
      error = "pictures stopped coming out at packet " + std::to_string(frameNumber_ - 1);
    return error;
  }
  const int number = frameNumber_++;
  std::string error = WithDecoderMessages(Decode(packet));
  if (error.empty())
    error = Compare(recon);
  if (!error.empty())
    error = "frame " + std::to_string(number) + ": " + error;
  av_frame_unref(frame_);
  return error;
}

std::string DecoderOracle::ReceiveReordered() {
  for (;;) {
    const int ret = avcodec_receive_frame(context_, frame_);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
      return {};
    if (ret < 0)
      return "receive_frame failed";
    const int number = picturesOut_++;
    std::string error;
    if (frame_->decode_error_flags != 0)
      error = "decode_error_flags " + std::to_string(frame_->decode_error_flags);
    // Must come before the pts test, which dereferences held_.begin().
    if (error.empty() && held_.empty())
      error = "a picture with no packet left for it";
    // The map is sorted by pts. Packets sent as 0, 2, 1 are held as 0, 1, 2, which is the order
    // the pictures must come out in.
    if (error.empty() && frame_->pts != held_.begin()->first) {
      error = "pts " + std::to_string(frame_->pts) + " where " +
              std::to_string(held_.begin()->first) + " comes next";
    }
    if (error.empty())
      error = Compare(held_.begin()->second);
    av_frame_unref(frame_);
    if (!error.empty())
      return "picture " + std::to_string(number) + " out: " + error;
    held_.erase(held_.begin());
  }
}

std::string DecoderOracle::CheckReordered(const vantrel::vc1::Packet& packet,
                                          const vantrel::vc1::Picture& recon) {
  const int number = frameNumber_++;
  // Stored before sending, since the decoder may put this very picture out at once.
  held_[packet.pts] = recon;
  std::string error = Send(packet);
  if (error.empty())
    error = ReceiveReordered();
  error = WithDecoderMessages(error);
  return error.empty() ? error : "packet " + std::to_string(number) + ": " + error;
}

std::string DecoderOracle::Flush() {
  std::string error;
  // A null packet starts draining, after which the decoder takes no further packets, so this call
  // comes last.
  if (avcodec_send_packet(context_, nullptr) < 0)
    error = "flush failed";
  if (error.empty())
    error = ReceiveReordered();
  error = WithDecoderMessages(error);
  if (error.empty() && !held_.empty())
    error = std::to_string(held_.size()) + " pictures never put out";
  return error;
}

}  // namespace vc1test
