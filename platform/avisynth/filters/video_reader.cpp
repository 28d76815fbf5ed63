#include "platform/avisynth/filters/video_reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "platform/avisynth/filters/avi_stream_header.h"
#include "platform/avisynth/usable_cores.h"

namespace avs {

namespace {

// Decoding forward through this many frames is cheaper than a seek and a key frame.
constexpr int kForwardLimit = 48;
// Shared by every reader of the process: a script joining dozens of sources still caches this
// much in all (beyond the two frames each reader always keeps).
constexpr size_t kCacheBytes = 256u << 20;
constexpr size_t kMaxCachedFrames = 32;
constexpr size_t kMinCachedFrames = 2;
// Kept while every request is at or after the frame decoded last: enough for the frames the
// threads rendering ahead ask for a little out of order. Each kept frame holds a buffer of the
// decoder's, which would otherwise serve the next frames, already paged in.
constexpr size_t kInOrderCachedFrames = 12;

// On one core frames are rendered one at a time, in order: the frames every reader keeps are
// enough, and the decoder cycles through fewer buffers (fewer pages cleared, more of them in
// the cache). Requests out of order there still find their frames, after a seek.
size_t InOrderCachedFrames() {
  static const size_t frames = UsableCores() > 1 ? kInOrderCachedFrames : kMinCachedFrames;
  return frames;
}

std::atomic<size_t> g_live_readers{0};
std::atomic<size_t> g_cached_bytes{0};
constexpr int kSeekAttempts = 3;

// Rates that measured averages are snapped to, as frame-rate detectors do.
constexpr AVRational kStandardRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                         {30, 1},       {50, 1}, {60000, 1001}, {60, 1},
                                         {15, 1},       {12, 1}, {120, 1},      {48, 1}};

AVRational Reduced(int64_t num, int64_t den) {
  AVRational r;
  av_reduce(&r.num, &r.den, num, den, INT32_MAX);
  return r;
}

}  // namespace

VideoReader::VideoReader(const std::string& path, StreamChoice choice, uint32_t fourcc)
    : decoder_(path, AVMEDIA_TYPE_VIDEO, choice, fourcc), scratch_(MakeFrame()) {
  BuildIndex();
  if (timestamps_.empty())
    decoder_.Fail("the video track has no frames", 0);
  ChooseFrameRate();
  const AVCodecDescriptor* codec = avcodec_descriptor_get(decoder_.stream()->codecpar->codec_id);
  intra_only_ = codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY) && timestamps_usable_ &&
                key_timestamps_.size() == timestamps_.size();
  decoder_.Rewind();
  if (!decoder_.NextFrame(scratch_.get()))
    decoder_.Fail("no video frame could be decoded", 0);
  // Without presentation times the frames carry decode times, late by the decoder's delay.
  if (pts_missing_ && timestamps_usable_ && scratch_->best_effort_timestamp != AV_NOPTS_VALUE) {
    delay_ = scratch_->best_effort_timestamp - timestamps_.front();
  }
  last_index_ = IndexOf(*scratch_);
  const AVFrame* first = Keep(last_index_);
  width_ = first->width;
  height_ = first->height;
  pixel_format_ = static_cast<AVPixelFormat>(first->format);
  // A palette comes with the packets the demuxer reads, not with the ones read straight.
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(pixel_format_);
  read_indexed_ = read_indexed_ && intra_only_ && format &&
                  !(format->flags & AV_PIX_FMT_FLAG_PAL) &&
                  decoder_.stream()->codecpar->codec_id == AV_CODEC_ID_RAWVIDEO;
  int frame_bytes = av_image_get_buffer_size(pixel_format_, width_, height_, 1);
  if (frame_bytes <= 0)
    decoder_.Fail("the decoded frames have no usable size", 0);
  frame_bytes_ = static_cast<size_t>(frame_bytes);
  cache_share_.Hold(cache_.size() * frame_bytes_);
}

size_t VideoReader::CachedBytes() {
  return g_cached_bytes.load();
}

VideoReader::CacheShare::CacheShare() {
  ++g_live_readers;
}

VideoReader::CacheShare::~CacheShare() {
  --g_live_readers;
  g_cached_bytes -= held_;
}

void VideoReader::CacheShare::Hold(size_t bytes) {
  g_cached_bytes += bytes;
  g_cached_bytes -= held_;
  held_ = bytes;
}

size_t VideoReader::CacheShare::Frames(size_t frame_bytes) const {
  const size_t share = kCacheBytes / std::max<size_t>(g_live_readers.load(), 1);
  return std::clamp<size_t>(share / std::max<size_t>(frame_bytes, 1), kMinCachedFrames,
                            kMaxCachedFrames);
}

void VideoReader::BuildIndex() {
  if (!IndexFromContainer())
    IndexPackets();
  if (!timestamps_usable_)
    return;
  std::sort(timestamps_.begin(), timestamps_.end());
  std::sort(key_timestamps_.begin(), key_timestamps_.end());
  if (std::adjacent_find(timestamps_.begin(), timestamps_.end()) != timestamps_.end()) {
    timestamps_usable_ = false;
    return;
  }
  if (std::strcmp(decoder_.format()->iformat->name, "avi") == 0)
    FollowAviHeader();
}

// Dropped frames (empty chunks) count as frames. An index lists them, so a file with one has the
// length its index gives, whatever its header claims; without one the file may be cut short,
// and then only the frames it holds are given.
void VideoReader::FollowAviHeader() {
  const AVStream* stream = decoder_.stream();
  if (timestamps_.empty() || stream->nb_frames <= 0 || stream->time_base.num <= 0)
    return;
  const AviStreamHeader header = ReadAviStreamHeader(decoder_.path(), stream->index);
  // Dropped frames before the first one shown count from the stream's start; libavformat drops
  // a start it finds absurd, hence the smaller of the two.
  first_tick_ = std::min(header.start, timestamps_.front());
  const int64_t span = timestamps_.back() - first_tick_ + 1;
  const int64_t frames =
      header.indexed ? std::max(header.index_entries, span) : std::min(stream->nb_frames, span);
  header_frames_ = static_cast<int>(std::min<int64_t>(frames, INT32_MAX));
}

int VideoReader::CodedIndex(int n) const {
  if (header_frames_ == 0)
    return n;
  auto after = std::upper_bound(timestamps_.begin(), timestamps_.end(), first_tick_ + n);
  return std::max(static_cast<int>(after - timestamps_.begin()) - 1, 0);
}

// An AVI's own index lists every frame with its key flag, so the file need not be read through.
// Its times are decode times: frame n of the file is frame n of the stream.
bool VideoReader::IndexFromContainer() {
  AVStream* stream = decoder_.stream();
  const int entries = avformat_index_get_entries_count(stream);
  if (std::strcmp(decoder_.format()->iformat->name, "avi") != 0 || entries <= 0 ||
      entries != stream->nb_frames) {
    return false;
  }
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    timestamps_.push_back(entry->timestamp);
    if (entry->flags & AVINDEX_KEYFRAME)
      key_timestamps_.push_back(entry->timestamp);
  }
  pts_missing_ = true;
  read_indexed_ = true;
  return true;
}

void VideoReader::IndexPackets() {
  PacketPtr packet = MakePacket();
  while (decoder_.ReadPacket(packet.get())) {
    if (packet->pts == AV_NOPTS_VALUE)
      pts_missing_ = true;
    int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts == AV_NOPTS_VALUE)
      timestamps_usable_ = false;
    timestamps_.push_back(ts);
    if (packet->flags & AV_PKT_FLAG_KEY)
      key_timestamps_.push_back(ts);
  }
}

void VideoReader::ChooseFrameRate() {
  const AVStream* stream = decoder_.stream();
  const AVRational tb = stream->time_base;
  if (header_frames_ > 0) {
    frame_rate_ = Reduced(tb.den, tb.num);
    return;
  }
  const size_t n = timestamps_.size();
  if (timestamps_usable_ && n >= 2 && tb.num > 0) {
    int64_t step = timestamps_[1] - timestamps_[0];
    bool even = std::adjacent_find(timestamps_.begin(), timestamps_.end(),
                                   [&](int64_t a, int64_t b) { return b - a != step; }) ==
                timestamps_.end();
    if (even && step > 0) {
      frame_rate_ = Reduced(int64_t{tb.den}, int64_t{tb.num} * step);
      return;
    }
    int64_t span = timestamps_.back() - timestamps_.front();
    if (span > 0) {
      double average = (n - 1) / (span * av_q2d(tb));
      // Rounded timestamps blur the average by up to a tick over the span.
      double tolerance = std::max(2e-4, 1.5 / span);
      const AVRational* nearest = nullptr;
      for (const AVRational& standard : kStandardRates) {
        double error = std::fabs(av_q2d(standard) - average) / average;
        if (error <= tolerance &&
            (!nearest || error < std::fabs(av_q2d(*nearest) - average) / average)) {
          nearest = &standard;
        }
      }
      frame_rate_ = nearest ? *nearest : av_d2q(average, 1001000);
      return;
    }
  }
  for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
    if (rate.num > 0 && rate.den > 0) {
      frame_rate_ = Reduced(rate.num, rate.den);
      return;
    }
  }
}

double VideoReader::FrameSeconds(int n) const {
  if (!timestamps_usable_)
    return n / av_q2d(frame_rate_);
  const int64_t tick = header_frames_ > 0 ? first_tick_ + n : timestamps_[n];
  return tick * av_q2d(decoder_.stream()->time_base);
}

const AVFrame& VideoReader::Frame(int shown) {
  shown = std::clamp(shown, 0, frame_count() - 1);
  const int n = CodedIndex(shown);
  if (const AVFrame* cached = FindCached(n))
    return *cached;
  if (last_index_ >= 0 && n < last_index_)
    went_back_ = true;
  if (read_indexed_) {
    if (decoder_.DecodeIndexed(n, scratch_.get())) {
      last_index_ = kUnknown;  // the demuxer is elsewhere: reading in order starts with a seek
      return *Keep(n);
    }
    read_indexed_ = false;
    last_index_ = kUnknown;
  }
  const AVFrame* found = nullptr;
  if (!ShouldSeek(n))
    found = DecodeUntil(n, false);
  for (int attempt = 0; !found && attempt <= kSeekAttempts; ++attempt) {
    bool rewound = SeekBefore(n, attempt);
    found = DecodeUntil(n, !rewound);
  }
  if (!found)
    decoder_.Fail("video frame " + std::to_string(shown) + " cannot be decoded", 0);
  return *found;
}

const AVFrame* VideoReader::FindCached(int n) const {
  for (const Cached& c : cache_) {
    if (c.index == n)
      return c.frame.get();
  }
  return nullptr;
}

bool VideoReader::ShouldSeek(int n) const {
  if (last_index_ == kUnknown || n <= last_index_)
    return true;
  // Reading on to a frame of an intra-only stream would read every packet before it.
  if (intra_only_ && n > last_index_ + 1)
    return true;
  if (n - last_index_ <= kForwardLimit || !timestamps_usable_)
    return false;
  // A seek lands on the key frame before n; when that is not past us it gains nothing.
  auto key = std::upper_bound(key_timestamps_.begin(), key_timestamps_.end(), timestamps_[n]);
  int64_t here = last_index_ >= 0 ? timestamps_[last_index_] : timestamps_.front();
  return key != key_timestamps_.begin() && *(key - 1) > here;
}

bool VideoReader::SeekBefore(int n, int attempt) {
  if (timestamps_usable_ && attempt < kSeekAttempts) {
    auto key = std::upper_bound(key_timestamps_.begin(), key_timestamps_.end(), timestamps_[n]);
    int back = attempt + 1;
    if (key - key_timestamps_.begin() >= back && decoder_.Seek(*(key - back))) {
      last_index_ = kUnknown;
      seek_floor_ =
          static_cast<int>(std::lower_bound(timestamps_.begin(), timestamps_.end(), *(key - back)) -
                           timestamps_.begin());
      return false;
    }
  }
  decoder_.Rewind();
  last_index_ = kBeforeStart;
  seek_floor_ = 0;
  return true;
}

const AVFrame* VideoReader::DecodeUntil(int n, bool after_seek) {
  bool first = true;
  while (decoder_.NextFrame(scratch_.get())) {
    int index = IndexOf(*scratch_);
    last_index_ = index;
    if (index < seek_floor_) {
      // Shown before the key frame the seek landed on: its references were not decoded.
      av_frame_unref(scratch_.get());
      continue;
    }
    if (index > n && first && after_seek) {
      // The seek landed past the frame: the caller tries from an earlier key frame.
      av_frame_unref(scratch_.get());
      return nullptr;
    }
    first = false;
    const AVFrame* kept = Keep(index);
    if (index == n)
      return kept;
    if (index > n)
      return NearestCached(n, kept);
  }
  return NearestCached(n, nullptr);
}

const AVFrame* VideoReader::NearestCached(int n, const AVFrame* otherwise) const {
  const Cached* best = nullptr;
  for (const Cached& c : cache_) {
    if (c.index <= n && (!best || c.index > best->index))
      best = &c;
  }
  return best ? best->frame.get() : otherwise;
}

int VideoReader::IndexOf(const AVFrame& frame) const {
  if (timestamps_usable_ && frame.best_effort_timestamp != AV_NOPTS_VALUE) {
    const int64_t ts = frame.best_effort_timestamp - delay_;
    auto it = std::lower_bound(timestamps_.begin(), timestamps_.end(), ts);
    if (it != timestamps_.end() && *it == ts) {
      return static_cast<int>(it - timestamps_.begin());
    }
    if (last_index_ == kUnknown) {
      return std::min(static_cast<int>(it - timestamps_.begin()), coded_count() - 1);
    }
  }
  return std::min(std::max(last_index_, kBeforeStart) + 1, coded_count() - 1);
}

const AVFrame* VideoReader::Keep(int index) {
  if (const AVFrame* cached = FindCached(index)) {
    av_frame_unref(scratch_.get());
    return cached;
  }
  FramePtr frame = MakeFrame();
  av_frame_move_ref(frame.get(), scratch_.get());
  cache_.push_back({index, std::move(frame)});
  // An intra-only stream's frames hold their packets (a raw frame is its packet): kept long, each
  // new packet would be memory the system has to clear again.
  const size_t share = cache_share_.Frames(frame_bytes_);
  const size_t limit = intra_only_  ? kMinCachedFrames
                       : went_back_ ? share
                                    : std::min(share, InOrderCachedFrames());
  while (cache_.size() > limit)
    cache_.pop_front();
  cache_share_.Hold(cache_.size() * frame_bytes_);
  return cache_.back().frame.get();
}

}  // namespace avs
