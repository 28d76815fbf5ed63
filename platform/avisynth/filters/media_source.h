// A clip over a media file: its video and audio decoded by FFmpeg.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/avisynth/clip.h"
#include "platform/avisynth/filters/audio_reader.h"
#include "platform/avisynth/filters/video_reader_pool.h"

namespace avs {

struct MediaSourceOptions {
  std::string path;
  std::optional<StreamChoice> video;  // no video when empty
  std::optional<StreamChoice> audio;  // no audio when empty
  // When a track may be left out: kIfPresent when the file has no such track, kIfReadable also
  // when the track is there but cannot be read. Audio is left out only from a clip with video.
  enum class Need { kRequired, kIfPresent, kIfReadable };
  Need video_need = Need::kRequired;
  Need audio_need = Need::kIfPresent;
  PixelType pixel_type = PixelType::kNone;  // kNone: the one closest to what the decoder gives
  uint32_t fourcc = 0;                      // non-zero: the video decoder of this FourCC
  // Constant-rate output at this rate (frames repeated or dropped by timestamp); 0/0 keeps every
  // decoded frame.
  AVRational constant_rate{0, 0};
  // Pads or cuts the start of the audio so that its first sample plays with the first frame.
  bool align_audio_to_video = false;
};

class MediaSource : public Clip {
 public:
  // Throws a source Error naming the file when it cannot be read.
  explicit MediaSource(const MediaSourceOptions& options);
  ~MediaSource() override;

  const VideoInfo& GetVideoInfo() const override { return vi_; }
  // Served alone, a source decodes one frame at a time under its lock whichever thread asks.
  bool WorthRenderingAhead() const override { return false; }

  // The clip's pixel type for frames the decoder gives in this format.
  static PixelType NaturalPixelType(AVPixelFormat format, int width, int height);

 protected:
  PVideoFrame Frame(int n) override;
  void Audio(void* buffer, int64_t start, int64_t count) override;

 private:
  void OpenVideo(const MediaSourceOptions& options);
  void OpenAudio(const MediaSourceOptions& options);
  void MapToConstantRate(AVRational rate);
  // The clip's frame of a decoded picture: the picture itself when the clip takes it as it is.
  PVideoFrame Convert(FramePtr picture);
  // The picture's planes as a frame of the clip, or null when its rows are not laid out so.
  PVideoFrame Borrow(FramePtr& picture) const;

  // The decoders read on from where they are: each serves one call at a time. A decoded
  // picture is converted outside their locks, on the thread that asked for it.
  std::mutex video_mutex_;  // for the frame kept
  std::mutex audio_mutex_;
  std::mutex sws_mutex_;
  std::unique_ptr<VideoReaderPool> video_;
  std::unique_ptr<AudioReader> audio_;
  VideoInfo vi_;
  std::vector<int> frame_map_;  // output frame -> decoded frame, when the rate is made constant
  int64_t audio_offset_ = 0;    // output sample k is decoded sample k - audio_offset_
  SwsPtr sws_;                  // under sws_mutex_
  int cached_index_ = -1;       // under video_mutex_
  PVideoFrame cached_;          // the frame of cached_index_
};

}  // namespace avs
