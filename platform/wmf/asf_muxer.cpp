#include "platform/wmf/asf_muxer.h"

#include <cerrno>

#include "platform/win32/hresult.h"
#include "platform/wmf/log.h"
#include "platform/wmf/status.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace wmf {
namespace {

// How far, in milliseconds, one stream may run ahead of a silent one before the packets held for
// it are written anyway: memory stays bounded when a stream ends early.
constexpr int64_t kInterleaveSpanMs = 4000;

}  // namespace

HRESULT IoErrorStatus(int averror) {
  switch (averror) {
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR(EROFS):
    case AVERROR(EISDIR):
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case AVERROR(ENOMEM):
      return E_OUTOFMEMORY;
    default:
      return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
}

AsfMuxer::~AsfMuxer() {
  Close();
}

HRESULT AsfMuxer::Create(const std::string& path) {
  int err = avformat_alloc_output_context2(&context_, nullptr, "asf", path.c_str());
  if (err < 0 || context_ == nullptr)
    return NS_E_INVALID_OUTPUT_FORMAT;
  err = avio_open(&context_->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (err < 0) {
    char text[128];
    Note("cannot create %s: %s", path.c_str(), AvErrorText(err, text));
    avformat_free_context(context_);
    context_ = nullptr;
    return IoErrorStatus(err);
  }
  return S_OK;
}

HRESULT AsfMuxer::AddStream(const AVCodecContext* encoder, const std::string& language,
                            int* index) {
  // The ASF stream number field has 7 bits.
  if (context_->nb_streams >= 127)
    return NS_E_INVALID_OUTPUT_FORMAT;
  AVStream* stream = avformat_new_stream(context_, nullptr);
  if (stream == nullptr)
    return E_OUTOFMEMORY;
  if (avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
    return E_OUTOFMEMORY;
  stream->time_base = {1, 1000};
  if (!language.empty())
    av_dict_set(&stream->metadata, "language", language.c_str(), 0);
  *index = stream->index;
  pending_.emplace_back();
  return S_OK;
}

HRESULT AsfMuxer::WriteHeader() {
  std::lock_guard lock(mutex_);
  int err = avformat_write_header(context_, nullptr);
  if (err < 0) {
    char text[128];
    Note("the ASF muxer refused the streams: %s", AvErrorText(err, text));
    status_ = NS_E_INVALID_OUTPUT_FORMAT;
    return status_;
  }
  headerWritten_ = true;
  return S_OK;
}

HRESULT AsfMuxer::Submit(int index, AVPacket* packet, AVRational encoderTimeBase) {
  PacketPtr copy(av_packet_clone(packet));
  if (!copy)
    return E_OUTOFMEMORY;
  std::lock_guard lock(mutex_);
  if (FAILED(status_))
    return status_;
  AVStream* stream = context_->streams[index];
  av_packet_rescale_ts(copy.get(), encoderTimeBase, stream->time_base);
  copy->stream_index = index;
  pending_[index].packets.push_back(std::move(copy));
  return DrainLocked(false);
}

void AsfMuxer::FinishStream(int index) {
  std::lock_guard lock(mutex_);
  pending_[index].finished = true;
  if (SUCCEEDED(status_))
    DrainLocked(false);
}

void AsfMuxer::SetStreamBitrate(int index, int64_t bitrate) {
  std::lock_guard lock(mutex_);
  context_->streams[index]->codecpar->bit_rate = bitrate;
}

HRESULT AsfMuxer::DrainLocked(bool all) {
  for (;;) {
    Pending* earliest = nullptr;
    int64_t latest = INT64_MIN;
    bool waiting = false;
    for (Pending& p : pending_) {
      if (p.packets.empty()) {
        waiting = waiting || !p.finished;
        continue;
      }
      if (earliest == nullptr || p.packets.front()->dts < earliest->packets.front()->dts)
        earliest = &p;
      latest = std::max(latest, p.packets.back()->dts);
    }
    if (earliest == nullptr)
      return S_OK;
    if (waiting && !all && latest - earliest->packets.front()->dts <= kInterleaveSpanMs)
      return S_OK;
    PacketPtr packet = std::move(earliest->packets.front());
    earliest->packets.pop_front();
    HRESULT hr = WriteLocked(std::move(packet));
    if (FAILED(hr))
      return hr;
  }
}

HRESULT AsfMuxer::WriteLocked(PacketPtr packet) {
  // A packet of a stream that fell silent for longer than the span comes after later ones of
  // another stream: the muxer cannot take it any more.
  if (packet->dts < lastDts_) {
    Note("a packet of stream %d came %lld ms late and was dropped", packet->stream_index,
         static_cast<long long>(lastDts_ - packet->dts));
    return S_OK;
  }
  lastDts_ = packet->dts;
  int err = av_write_frame(context_, packet.get());
  if (err < 0) {
    char text[128];
    Note("writing the file failed: %s", AvErrorText(err, text));
    status_ = IoErrorStatus(err);
    return status_;
  }
  return S_OK;
}

HRESULT AsfMuxer::Close() {
  std::lock_guard lock(mutex_);
  if (closed_ || context_ == nullptr)
    return status_;
  closed_ = true;
  if (headerWritten_) {
    if (SUCCEEDED(status_))
      DrainLocked(true);
    int err = av_write_trailer(context_);
    if (err < 0 && SUCCEEDED(status_))
      status_ = IoErrorStatus(err);
  }
  if (context_->pb != nullptr && context_->pb->error < 0 && SUCCEEDED(status_))
    status_ = IoErrorStatus(context_->pb->error);
  if (avio_closep(&context_->pb) < 0 && SUCCEEDED(status_))
    status_ = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  avformat_free_context(context_);
  context_ = nullptr;
  pending_.clear();
  return status_;
}

}  // namespace wmf
