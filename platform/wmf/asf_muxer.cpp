/*
 * Merges the packets of several encoders into one file in decoding-time order. The calls go
 * Create, AddStream, WriteHeader, then Submit from the streams' threads, and Close. Submit queues
 * a packet with its stream, DrainLocked picks the next one due, WriteLocked hands it to the
 * packetizer, and FlushLocked moves finished packets to the file. Methods named Locked expect the
 * caller to hold the mutex. The first write failure stays in the status, which stops later writing
 * and is what Close returns.
 */
#include "platform/wmf/asf_muxer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/win32/hresult.h"
#include "platform/wmf/log.h"
#include "platform/wmf/status.h"

namespace wmf {
namespace {

// How far, in milliseconds, one stream may run ahead of a silent one before the packets held for
// it are written anyway: memory stays bounded when a stream ends early.
constexpr int64_t kInterleaveSpanMs = 4000;
constexpr uint32_t kPacketSize = 3200;
// The buffer grows by whole packets, so with small objects it is written at 21 packets, 67200
// bytes.
constexpr size_t kWriteChunk = 64 * 1024;
constexpr uint32_t kIndexIntervalMs = 1000;
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

GUID RandomGuid() {
  std::random_device random;
  GUID g{};
  g.Data1 = random();
  g.Data2 = static_cast<WORD>(random());
  // The top four bits of Data3 and the top two of Data4[0] are fixed, marking a version 4 (random)
  // GUID.
  g.Data3 = static_cast<WORD>((random() & 0x0FFF) | 0x4000);
  for (BYTE& b : g.Data4)
    b = static_cast<BYTE>(random());
  g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

uint64_t FileTimeNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsFileTime +
         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) *
             10;
}

// Saturates instead of wrapping: a negative time becomes 0.
uint32_t Clamp32(int64_t v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX));
}

}  // namespace

// The cases are AVERROR codes, so a caller holding a plain errno value wraps it first.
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

// The meter's window follows the same choice as PeakWindowMs, so that a window set by the profile
// is both the one measured and the one stated in the header.
AsfMuxer::Stream::Stream(const AsfCodecFormat& f, const AsfStreamTargets& t)
    : format(f),
      targets(t),
      meter(t.peakBufferWindowMs != 0 ? t.peakBufferWindowMs : t.bufferWindowMs) {}

uint32_t AsfMuxer::Stream::PeakWindowMs() const {
  return targets.peakBufferWindowMs != 0 ? targets.peakBufferWindowMs : targets.bufferWindowMs;
}

// Both values are fixed here because the first header, the final one and the ID in each index must
// agree.
AsfMuxer::AsfMuxer() : fileId_(RandomGuid()), creationTime_(FileTimeNow()) {}

AsfMuxer::~AsfMuxer() {
  Close();
}

HRESULT AsfMuxer::Create(const std::string& path) {
  const int err = file_.Create(path);
  // Handled ahead of IoErrorStatus, which would report ESPIPE as a write fault.
  if (err == ESPIPE) {
    Note("cannot write %s: it cannot seek, and an ASF file's header is completed at the end",
         path.c_str());
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  if (err != 0) {
    Note("cannot create %s: %s", path.c_str(), std::strerror(err));
    return IoErrorStatus(AVERROR(err));
  }
  path_ = path;
  return S_OK;
}

HRESULT AsfMuxer::AddStream(const AsfCodecFormat& format, const AsfStreamTargets& targets,
                            int* index) {
  // The ASF stream number field has 7 bits, and 0 is no stream.
  if (streams_.size() >= 127 || headerWritten_)
    return NS_E_INVALID_OUTPUT_FORMAT;
  // Video needs a tag and both dimensions; audio needs a sample rate and channels, and its tag is
  // not checked.
  if (format.video ? format.tag == 0 || format.width <= 0 || format.height <= 0
                   : format.sampleRate <= 0 || format.channels <= 0) {
    Note("stream %zu has no format the file can describe", streams_.size() + 1);
    return NS_E_INVALID_OUTPUT_FORMAT;
  }
  *index = static_cast<int>(streams_.size());
  // The index handed out counts from 0; the stream number in the file is one higher.
  streams_.emplace_back(format, targets);
  return S_OK;
}

int64_t AsfMuxer::EndMs() const {
  int64_t end = 0;
  for (const Stream& s : streams_) {
    if (!s.meter.Empty())
      end = std::max(end, s.meter.EndMs());
  }
  return end;
}

// In the first header the rates come from the targets alone. In the final one, a VBR stream aimed
// at 500000 that averaged 620000 states 620000 as average and data rate; a CBR stream with that
// target keeps 500000 as its data rate whatever its average. An average of 0, as for a lone object
// without duration, falls back to the target.
asf::HeaderStream AsfMuxer::StreamHeader(const Stream& s, int number, bool final) const {
  asf::HeaderStream h;
  h.number = number;
  h.format = &s.format;
  h.targets = &s.targets;
  h.peakBufferWindowMs = s.PeakWindowMs();
  // A CBR stream keeps to the rate of its bucket; a VBR one states what it reached.
  const bool measured = final && s.meter.AverageBitrate() > 0;
  h.averageBitrate = measured ? s.meter.AverageBitrate() : s.targets.bitrate;
  h.dataBitrate = s.targets.vbr ? h.averageBitrate : s.targets.bitrate;
  // The peak is never stated below the data rate, even if the busiest window carried less.
  h.peakBitrate = std::max(h.dataBitrate, final ? s.meter.PeakBitrate() : 0);
  if (final && !s.meter.Empty()) {
    h.largestObject = s.meter.LargestObject();
    h.startMs = Clamp32(s.meter.StartMs() + prerollMs_);
    h.endMs = Clamp32(s.meter.EndMs() + prerollMs_);
  }
  return h;
}

// The final figures are read from the packetizer, the meters and the file, so that call must come
// after the last packet and the indexes are written; otherwise packet count and file size would be
// short.
std::vector<uint8_t> AsfMuxer::HeaderBytes(bool final) const {
  std::vector<asf::HeaderStream> headers;
  uint64_t maxBitrate = 0;
  for (const Stream& s : streams_) {
    headers.push_back(StreamHeader(s, static_cast<int>(headers.size()) + 1, final));
    maxBitrate += headers.back().peakBitrate;
  }
  asf::FileSummary file;
  file.fileId = fileId_;
  file.creationTime = creationTime_;
  file.prerollMs = prerollMs_;
  file.packetSize = kPacketSize;
  file.maxBitrate = static_cast<uint32_t>(std::min<uint64_t>(maxBitrate, UINT32_MAX));
  if (final) {
    const int64_t endMs = EndMs();
    file.complete = true;
    file.packets = packetizer_->Packets();
    // Only the play duration includes the preroll: an end at 10000 ms with 3000 ms of preroll
    // gives 130000000 and 100000000 units.
    file.playDuration = static_cast<uint64_t>(endMs + prerollMs_) * 10000;
    file.sendDuration = static_cast<uint64_t>(endMs) * 10000;
    file.fileSize = file_.Size();
  }
  std::vector<uint8_t> bytes = asf::BuildHeaderObject(file, headers);
  const std::vector<uint8_t> data = asf::BuildDataObjectStart(file);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

HRESULT AsfMuxer::WriteHeader() {
  std::lock_guard lock(mutex_);
  if (!file_.IsOpen() || headerWritten_)
    return NS_E_INVALID_REQUEST;
  if (streams_.empty()) {
    // Kept in the status too, so that Submit and Close report it.
    status_ = NS_E_INVALID_OUTPUT_FORMAT;
    return status_;
  }
  // A player fed at the streams' average rates fills the largest buffer window before it starts.
  for (const Stream& s : streams_)
    prerollMs_ = std::max(prerollMs_, s.targets.bufferWindowMs);
  packetizer_ = std::make_unique<asf::Packetizer>(kPacketSize);
  const std::vector<uint8_t> header = HeaderBytes(false);
  // FinishFileLocked compares the final header with this length before writing over the first.
  headerSize_ = header.size();
  if (int err = file_.Write(header.data(), header.size()); err != 0)
    return Fail(err, "writing the file header");
  headerWritten_ = true;
  return S_OK;
}

HRESULT AsfMuxer::Fail(int err, const char* what) {
  Note("%s of %s failed: %s", what, path_.c_str(), std::strerror(err));
  // Each failure is logged, but only the first sets the status.
  if (SUCCEEDED(status_))
    status_ = IoErrorStatus(AVERROR(err));
  return status_;
}

// The caller keeps its packet; the clone is made before taking the lock, so other streams don't
// wait for it. A failed clone is returned without touching the status.
HRESULT AsfMuxer::Submit(int index, AVPacket* packet, AVRational encoderTimeBase) {
  PacketPtr copy(av_packet_clone(packet));
  if (!copy)
    return E_OUTOFMEMORY;
  std::lock_guard lock(mutex_);
  if (FAILED(status_))
    return status_;
  if (!headerWritten_ || closed_)
    return NS_E_INVALID_REQUEST;
  // Timestamps and duration become milliseconds: 180000 in a 1/90000 base is 2000. A missing
  // timestamp passes through unchanged, so the tests below still find it.
  av_packet_rescale_ts(copy.get(), encoderTimeBase, AVRational{1, 1000});
  if (copy->dts == AV_NOPTS_VALUE)
    copy->dts = copy->pts;
  if (copy->pts == AV_NOPTS_VALUE)
    copy->pts = copy->dts;
  if (copy->dts == AV_NOPTS_VALUE)
    return S_OK;  // a packet with no time cannot be placed
  copy->stream_index = index;
  streams_[index].pending.push_back(std::move(copy));
  return DrainLocked(false);
}

void AsfMuxer::FinishStream(int index) {
  std::lock_guard lock(mutex_);
  streams_[index].finished = true;
  // Other streams may have been held back for this one. The result can be dropped because a write
  // failure is kept in the status.
  if (SUCCEEDED(status_) && headerWritten_ && !closed_)
    DrainLocked(false);
}

// Takes effect in the final header, which is built from this format: 128000 bits per second become
// 16000 bytes. Video streams are left alone.
void AsfMuxer::SetStreamBitrate(int index, int64_t bitrate) {
  std::lock_guard lock(mutex_);
  if (!streams_[index].format.video)
    streams_[index].format.bytesPerSecond = Clamp32(bitrate / 8);
}

// Writes the packet with the lowest dts at the front of a queue, again and again, while no
// unfinished stream has an empty queue; such a stream might still deliver an earlier packet. This
// relies on each stream submitting in dts order. On equal dts the stream added first goes first.
// With `all` set, nothing is waited for.
HRESULT AsfMuxer::DrainLocked(bool all) {
  for (;;) {
    Stream* earliest = nullptr;
    int64_t latest = INT64_MIN;
    bool waiting = false;
    for (Stream& s : streams_) {
      if (s.pending.empty()) {
        waiting = waiting || !s.finished;
        continue;
      }
      if (earliest == nullptr || s.pending.front()->dts < earliest->pending.front()->dts)
        earliest = &s;
      latest = std::max(latest, s.pending.back()->dts);
    }
    if (earliest == nullptr)
      return S_OK;
    // With audio silent and video queued every 40 ms from 0 to 4040, the packet at 0 is written,
    // as 4040 exceeds the span; the one at 40 then stays, as exactly 4000 does not.
    if (waiting && !all && latest - earliest->pending.front()->dts <= kInterleaveSpanMs)
      return S_OK;
    PacketPtr packet = std::move(earliest->pending.front());
    earliest->pending.pop_front();
    HRESULT hr = WriteLocked(std::move(packet));
    if (FAILED(hr))
      return hr;
  }
}

HRESULT AsfMuxer::WriteLocked(PacketPtr packet) {
  if (!anyWritten_) {
    // Set once, from the first packet written, and applied to all streams so they stay in step. A
    // first packet with dts -80 and pts 0 gives a shift of 80; a later pts still below zero is
    // raised to 0.
    timeShift_ = std::max<int64_t>(0, -std::min(packet->dts, packet->pts));
    anyWritten_ = true;
  }
  const int64_t dts = packet->dts + timeShift_;
  const int64_t pts = std::max<int64_t>(packet->pts + timeShift_, 0);
  // A packet of a stream that fell behind by more than the span comes after later ones of
  // another stream: it is sent at the time the file has reached (send times never go back) and
  // keeps its own presentation time. Nothing an encoder made is ever dropped.
  const int64_t send = std::max(dts, lastDts_);
  lastDts_ = send;
  // An empty packet still moves the send time on, but takes no object number and never reaches the
  // packetizer.
  if (packet->size <= 0)
    return S_OK;
  Stream& s = streams_[packet->stream_index];
  asf::MediaObject object;
  object.stream = packet->stream_index + 1;
  object.keyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  // Wraps from 255 to 0, the modulo 256 count the payload header carries.
  object.number = s.objectNumber++;
  // The preroll is added to the presentation time alone, which leaves a player that long between
  // sending and showing: a shifted pts of 1000 with 3000 ms of preroll is stored as 4000.
  object.presentationMs = Clamp32(pts + prerollMs_);
  object.sendMs = Clamp32(send);
  object.data = packet->data;
  object.size = static_cast<uint32_t>(packet->size);
  const uint64_t first = packetizer_->Add(object, &buffer_);
  // After Add, the count of completed packets is also the number of the packet in progress, and
  // that one holds the object's last byte, since Add does not flush after its final payload.
  if (s.format.video && object.keyFrame)
    s.keyFrames.push_back({object.presentationMs, first, packetizer_->Packets()});
  // Metered without preroll; the header and the play duration add it later.
  s.meter.Add(pts, std::max<int64_t>(packet->duration, 0), object.size);
  return buffer_.size() >= kWriteChunk ? FlushLocked() : S_OK;
}

HRESULT AsfMuxer::FlushLocked() {
  if (buffer_.empty())
    return S_OK;
  if (int err = file_.Write(buffer_.data(), buffer_.size()); err != 0)
    return Fail(err, "writing");
  buffer_.clear();
  return S_OK;
}

// The order matters: queued packets first, then the partly filled packet, then the buffer, so that
// the indexes land behind the last packet. The header comes last because its figures depend on all
// of these.
HRESULT AsfMuxer::FinishFileLocked() {
  // A failure while draining is read from the status below.
  DrainLocked(true);
  if (FAILED(status_))
    return status_;
  packetizer_->Flush(&buffer_);
  if (HRESULT hr = FlushLocked(); FAILED(hr))
    return hr;
  // A video stream's index follows the data object, one per video stream in stream order.
  const uint64_t playMs = static_cast<uint64_t>(EndMs() + prerollMs_);
  for (const Stream& s : streams_) {
    if (!s.format.video || s.keyFrames.empty())
      continue;
    const std::vector<uint8_t> index =
        asf::BuildSimpleIndex(fileId_, s.keyFrames, playMs, kIndexIntervalMs);
    if (int err = file_.Write(index.data(), index.size()); err != 0)
      return Fail(err, "writing the index");
  }
  const std::vector<uint8_t> header = HeaderBytes(true);
  // A longer header would overwrite the first packets, and a shorter one would leave old bytes
  // ahead of them.
  if (header.size() != headerSize_) {
    Note("the final header of %s does not fit the space of the first", path_.c_str());
    status_ = NS_E_INVALID_OUTPUT_FORMAT;
    return status_;
  }
  if (int err = file_.WriteAt(0, header.data(), header.size()); err != 0)
    return Fail(err, "rewriting the header");
  return S_OK;
}

// A second call, such as the destructor's after an explicit Close, just returns the status.
// Without a header, or after a failure, the file is closed as it stands, with no index or final
// header.
HRESULT AsfMuxer::Close() {
  std::lock_guard lock(mutex_);
  if (closed_ || !file_.IsOpen())
    return status_;
  closed_ = true;
  if (headerWritten_ && SUCCEEDED(status_))
    FinishFileLocked();
  if (int err = file_.Close(); err != 0 && SUCCEEDED(status_))
    Fail(err, "closing");
  // After a failure packets may still be queued; they are released here.
  for (Stream& s : streams_)
    s.pending.clear();
  return status_;
}

}  // namespace wmf
