// Random access to the frames of a video stream, in display order, decoded on demand.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/avisynth/filters/stream_decoder.h"

namespace avs {

// Opening reads the stream's packets once (no decoding; an AVI's own index when it has one) to
// learn the exact frame count, the display order and the key frames. Frames are then decoded when
// asked for: forward from the last one when the asked frame is near, else from the key frame before
// it. A few decoded frames are kept, so memory does not grow with the length of the stream.
class VideoReader {
 public:
  // Throws a source Error when the stream cannot be opened or its first frame cannot be decoded.
  // A non-zero `fourcc` picks the decoder instead of the file's own FourCC.
  VideoReader(const std::string& path, StreamChoice choice, uint32_t fourcc = 0);

  int frame_count() const {
    return header_frames_ > 0 ? header_frames_ : static_cast<int>(timestamps_.size());
  }
  // Frames per second, reduced.
  AVRational frame_rate() const { return frame_rate_; }
  int width() const { return width_; }
  int height() const { return height_; }
  AVPixelFormat pixel_format() const { return pixel_format_; }
  // Seconds from the start of the file to frame n (display order).
  double FrameSeconds(int n) const;
  // Every frame stands alone (an intra-only codec, every packet a key frame): any frame is
  // reached by a seek to it, and keeping decoded frames saves no decoding of others.
  bool intra_only() const { return intra_only_; }

  // Frame n (clamped to the stream), valid until the next call. Throws a source Error when decoding
  // fails for good.
  const AVFrame& Frame(int n);

  // The bytes of decoded frames all readers of the process keep in their caches now.
  static size_t CachedBytes();

 private:
  struct Cached {
    int index;
    FramePtr frame;
  };

  void BuildIndex();
  bool IndexFromContainer();
  void IndexPackets();
  void FollowAviHeader();
  void ChooseFrameRate();
  // The coded frame that display frame n shows.
  int CodedIndex(int n) const;
  int coded_count() const { return static_cast<int>(timestamps_.size()); }
  // last_index_ before any frame is decoded, and right after a seek.
  static constexpr int kBeforeStart = -1;
  static constexpr int kUnknown = -2;

  const AVFrame* FindCached(int n) const;
  const AVFrame* NearestCached(int n, const AVFrame* otherwise) const;
  bool ShouldSeek(int n) const;
  // Positions the decoder before frame n; true when that meant going back to the start.
  bool SeekBefore(int n, int attempt);
  const AVFrame* DecodeUntil(int n, bool after_seek);
  int IndexOf(const AVFrame& frame) const;
  // Moves the scratch frame into the cache as display frame `index`.
  const AVFrame* Keep(int index);

  StreamDecoder decoder_;
  std::vector<int64_t> timestamps_;      // display order
  std::vector<int64_t> key_timestamps_;  // ascending
  bool timestamps_usable_ = true;
  bool pts_missing_ = false;  // display order comes from decode times
  int64_t delay_ = 0;         // decoded frames' times minus their display times
  bool intra_only_ = false;
  // Raw frames listed in an AVI's index, read entry by entry (StreamDecoder::DecodeIndexed).
  bool read_indexed_ = false;
  // A frame before the one decoded last was asked for and was not kept: from then on the reader
  // keeps its whole share of frames, so that a script stepping back finds them.
  bool went_back_ = false;
  // An AVI's header gives its length; frames it dropped (empty chunks) leave gaps in the times,
  // one tick a frame from first_tick_, and show the frame before.
  int header_frames_ = 0;
  int64_t first_tick_ = 0;
  AVRational frame_rate_{25, 1};
  int width_ = 0;
  int height_ = 0;
  AVPixelFormat pixel_format_ = AV_PIX_FMT_NONE;
  // All readers of the process share one budget for their caches; each holds its share of it.
  class CacheShare {
   public:
    CacheShare();
    ~CacheShare();
    CacheShare(const CacheShare&) = delete;
    CacheShare& operator=(const CacheShare&) = delete;
    // Frames of `frame_bytes` this reader may keep now.
    size_t Frames(size_t frame_bytes) const;
    // Records that this reader's cache holds `bytes` now.
    void Hold(size_t bytes);

   private:
    size_t held_ = 0;
  };
  CacheShare cache_share_;
  size_t frame_bytes_ = 0;
  std::deque<Cached> cache_;
  int last_index_ = kBeforeStart;  // display index of the frame decoded last
  int seek_floor_ = 0;             // display index of the key frame decoding started from
  FramePtr scratch_;
};

}  // namespace avs
