/*
 * Serves the video and audio of one media file as a clip. Video is opened before audio, because
 * OpenAudio lets a failure pass only when there is video to serve. A frame request goes through
 * the constant-rate map, if there is one, to a decoded picture, which is lent out, copied or
 * converted to the clip's pixel type. An audio request is shifted by the offset between the tracks
 * and filled up with silence. The last frame, the scaler and the audio reading each have their own
 * mutex.
 */
#include "platform/avisynth/filters/media_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace avs {

namespace {

AVPixelFormat FormatOf(PixelType type) {
  switch (type) {
    case PixelType::kRGB24:
      // The clip's RGB types hold their bytes in B, G, R order, hence FFmpeg's BGR formats.
      return AV_PIX_FMT_BGR24;
    case PixelType::kRGB32:
      return AV_PIX_FMT_BGRA;
    case PixelType::kYUY2:
      return AV_PIX_FMT_YUYV422;
    case PixelType::kYV12:
      return AV_PIX_FMT_YUV420P;
    case PixelType::kYV16:
      return AV_PIX_FMT_YUV422P;
    case PixelType::kYV24:
      return AV_PIX_FMT_YUV444P;
    case PixelType::kY8:
      return AV_PIX_FMT_GRAY8;
    case PixelType::kYV411:
      return AV_PIX_FMT_YUV411P;
    case PixelType::kNone:
      break;
  }
  return AV_PIX_FMT_NONE;
}

// Full-range variants hold the same bytes; the clip does not carry the range.
AVPixelFormat WithoutRange(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    case AV_PIX_FMT_BGR0:
      // The layout matches but the fourth byte does not count as alpha, so Convert looks at the
      // given format again and sets it to 255.
      return AV_PIX_FMT_BGRA;
    default:
      return format;
  }
}

// The mask keeps the bits that must be zero: YV12 has a shift of 1 both ways, so its mask is 1 and
// a width of 641 fails.
bool FitsSize(PixelType type, int width, int height) {
  return (width & ((1 << ChromaShiftX(type)) - 1)) == 0 &&
         (height & ((1 << ChromaShiftY(type)) - 1)) == 0;
}

}  // namespace

// Chooses by chroma subsampling and not by bit depth, so 10-bit 4:2:0 also becomes YV12 and goes
// through the scaler.
PixelType MediaSource::NaturalPixelType(AVPixelFormat format, int width, int height) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc)
    return PixelType::kRGB32;
  // Stays when no branch below matches, as for 4:4:0, whose chroma is halved only in height.
  PixelType type = PixelType::kRGB32;
  if (format == AV_PIX_FMT_BGR24 || format == AV_PIX_FMT_RGB24) {
    type = PixelType::kRGB24;
  } else if (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) {
    // Must be tested before the subsampling, since RGB formats have chroma shifts of 0 and would
    // pass for 4:4:4.
    type = PixelType::kRGB32;
  } else if (desc->nb_components == 1) {
    type = PixelType::kY8;
  } else if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR) && desc->log2_chroma_w == 1 &&
             desc->log2_chroma_h == 0) {
    type = PixelType::kYUY2;
  } else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1) {
    type = PixelType::kYV12;
  } else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0) {
    type = PixelType::kYV16;
  } else if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0) {
    type = PixelType::kYV24;
  } else if (desc->log2_chroma_w == 2 && desc->log2_chroma_h == 0) {
    type = PixelType::kYV411;
  }
  // Subsampled formats of an odd size cannot be served as they are.
  return FitsSize(type, width, height) ? type : PixelType::kRGB32;
}

MediaSource::MediaSource(const MediaSourceOptions& options) {
  if (options.video)
    OpenVideo(options);
  if (options.audio)
    OpenAudio(options);
  // A track left with no samples counts as no audio, as OpenAudio has removed it.
  if (!vi_.HasVideo() && !vi_.HasAudio()) {
    throw Error("\"" + options.path + "\": the file has neither video nor audio",
                ErrorKind::kSource);
  }
}

MediaSource::~MediaSource() = default;

// Returning early leaves `vi_` without video. A missing track is let pass unless video is
// required; any other error is let pass only under kIfReadable.
void MediaSource::OpenVideo(const MediaSourceOptions& options) {
  try {
    video_ = std::make_unique<VideoReaderPool>(options.path, *options.video, options.fourcc);
  } catch (const MissingTrack&) {
    if (options.video_need == MediaSourceOptions::Need::kRequired)
      throw;
    return;
  } catch (const Error&) {
    if (options.video_need != MediaSourceOptions::Need::kIfReadable)
      throw;
    return;
  }
  vi_.width = video_->first().width();
  vi_.height = video_->first().height();
  vi_.pixel_type = options.pixel_type != PixelType::kNone
                       ? options.pixel_type
                       : NaturalPixelType(video_->first().pixel_format(), vi_.width, vi_.height);
  // NaturalPixelType has already fallen back to RGB32 where needed, so this mainly turns down a
  // type the options ask for.
  if (!FitsSize(vi_.pixel_type, vi_.width, vi_.height)) {
    throw Error("\"" + options.path + "\": a " + std::to_string(vi_.width) + "x" +
                    std::to_string(vi_.height) + " picture cannot be given as " +
                    PixelTypeName(vi_.pixel_type),
                ErrorKind::kSource);
  }
  vi_.num_frames = video_->first().frame_count();
  AVRational rate = video_->first().frame_rate();
  if (options.constant_rate.num > 0 && options.constant_rate.den > 0) {
    rate = options.constant_rate;
    // Also replaces the frame count set above with the number of frames at the new rate.
    MapToConstantRate(rate);
  }
  vi_.SetFps(rate.num, rate.den);
}

void MediaSource::MapToConstantRate(AVRational rate) {
  const VideoReader& video = video_->first();
  const int n = video.frame_count();
  const double first = video.FrameSeconds(0);
  const double span = video.FrameSeconds(n - 1) - first;
  const double step = av_q2d(av_inv_q(rate));
  // The span from first to last picture covers n - 1 intervals, so one average interval is added
  // for the time the last one is shown. Pictures at 0, 0.1 and 0.2 seconds give 0.2 * 1.5 = 0.3
  // seconds, which is 9 frames at 30 per second.
  int64_t frames = n > 1 ? std::llround(span * (1.0 + 1.0 / (n - 1)) / step) : 1;
  // Keeps at least one frame and a count that fits the int in `vi_`.
  frames = std::clamp<int64_t>(frames, 1, INT32_MAX / 2);
  frame_map_.resize(frames);
  int j = 0;
  for (int64_t i = 0; i < frames; ++i) {
    double t = first + i * step;
    // Moves on while the next picture is at least as near to t, so a tie goes to the later one. As
    // t only grows, j never goes back. The three pictures above map to 0, 0, 1, 1, 1, 2, 2, 2, 2.
    while (j + 1 < n &&
           std::fabs(video.FrameSeconds(j + 1) - t) <= std::fabs(video.FrameSeconds(j) - t)) {
      ++j;
    }
    frame_map_[i] = j;
  }
  vi_.num_frames = static_cast<int>(frames);
}

void MediaSource::OpenAudio(const MediaSourceOptions& options) {
  try {
    audio_ = std::make_unique<AudioReader>(options.path, *options.audio);
  } catch (const MissingTrack&) {
    // Without video the error is thrown whatever the need says, as nothing would be left to serve.
    if (options.audio_need == MediaSourceOptions::Need::kRequired || !vi_.HasVideo())
      throw;
    return;
  } catch (const Error&) {
    if (options.audio_need != MediaSourceOptions::Need::kIfReadable || !vi_.HasVideo())
      throw;
    return;
  }
  vi_.audio_rate = audio_->sample_rate();
  vi_.channels = audio_->channels();
  vi_.sample_type = audio_->sample_type();
  if (options.align_audio_to_video) {
    std::optional<double> video_start = audio_->video_start_seconds();
    if (video_start) {
      // Positive when the audio starts after the video: 0.5 seconds later at 48000 Hz gives 24000
      // samples of silence in front. Negative when it starts earlier, and then that many samples
      // are skipped.
      audio_offset_ = std::llround((audio_->start_seconds() - *video_start) * vi_.audio_rate);
    }
  }
  // A negative offset larger than the track would make the count negative.
  vi_.num_audio_samples = std::max<int64_t>(0, audio_->sample_count() + audio_offset_);
  if (vi_.num_audio_samples == 0)
    vi_.RemoveAudio();
}

PVideoFrame MediaSource::Frame(int n) {
  int decoded = frame_map_.empty() ? n : frame_map_[n];
  {
    // Held only to look at the cache and later to store into it, not while decoding. Two threads
    // may thus decode the same picture, and the last to finish fills the cache.
    std::lock_guard<std::mutex> lock(video_mutex_);
    // Helps most where the map repeats a picture for several frames. The test of `cached_` keeps
    // the empty cache from matching.
    if (decoded == cached_index_ && cached_)
      return cached_;
  }
  PVideoFrame frame = Convert(video_->Frame(decoded));
  std::lock_guard<std::mutex> lock(video_mutex_);
  cached_index_ = decoded;
  cached_ = frame;
  return frame;
}

// Wraps the decoder's own buffers in a frame without copying. On null the picture still belongs to
// the caller, which can go on to copy it.
PVideoFrame MediaSource::Borrow(FramePtr& picture) const {
  uint8_t* planes[3] = {};
  int pitches[3] = {};
  for (int p = 0; p < PlaneCount(vi_.pixel_type); ++p) {
    const int pitch = picture->linesize[p];
    // A negative pitch, used for rows stored bottom up, is refused here, as is one that is not a
    // multiple of 32.
    if (pitch <= 0 || pitch % 32 != 0 || !picture->data[p] ||
        pitch < VideoFrame::RowBytes(vi_.width, vi_.pixel_type, p)) {
      return nullptr;
    }
    planes[p] = picture->data[p];
    pitches[p] = pitch;
  }
  // Taken over only after all planes have passed. The new frame holds this owner, so the buffers
  // live as long as it does.
  std::shared_ptr<const AVFrame> owner(picture.release(), FrameFreer{});
  return std::make_shared<VideoFrame>(vi_.width, vi_.height, vi_.pixel_type, planes, pitches,
                                      std::move(owner));
}

PVideoFrame MediaSource::Convert(FramePtr picture) {
  const AVFrame& frame = *picture;
  const AVPixelFormat target = FormatOf(vi_.pixel_type);
  const AVPixelFormat given = static_cast<AVPixelFormat>(frame.format);
  const bool same =
      WithoutRange(given) == target && frame.width == vi_.width && frame.height == vi_.height;
  // BGR0's fourth bytes are not alpha: those frames are copied and made opaque.
  if (same && given != AV_PIX_FMT_BGR0) {
    if (PVideoFrame borrowed = Borrow(picture))
      return borrowed;
  }
  auto out = VideoFrame::CreateForOverwrite(vi_);
  if (same) {
    for (int p = 0; p < out->PlaneCount(); ++p) {
      for (int y = 0; y < out->PlaneHeight(p); ++y) {
        // Copied row by row because the pitches may differ; the source offset is signed because
        // linesize can be negative.
        std::memcpy(out->Data(p) + static_cast<size_t>(y) * out->Pitch(p),
                    frame.data[p] + static_cast<ptrdiff_t>(y) * frame.linesize[p], out->RowSize(p));
      }
    }
    if (given == AV_PIX_FMT_BGR0) {
      for (int y = 0; y < vi_.height; ++y) {
        uint8_t* row = out->Data(0) + static_cast<size_t>(y) * out->Pitch(0);
        for (int x = 0; x < vi_.width; ++x)
          row[4 * x + 3] = 255;
      }
    }
    return out;
  }
  // Held to the end of the scaling, since the one context is shared by all requests.
  std::lock_guard<std::mutex> lock(sws_mutex_);
  // FFmpeg takes the old context and either returns it, when nothing has changed, or frees it and
  // makes a new one. It is released first so that it is not freed twice.
  sws_.reset(sws_getCachedContext(sws_.release(), frame.width, frame.height, given, vi_.width,
                                  vi_.height, target, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                  nullptr, nullptr));
  if (!sws_)
    throw Error("the decoded pictures cannot be converted", ErrorKind::kSource);
  uint8_t* planes[4] = {out->Data(0), nullptr, nullptr, nullptr};
  int pitches[4] = {out->Pitch(0), 0, 0, 0};
  for (int p = 1; p < out->PlaneCount(); ++p) {
    planes[p] = out->Data(p);
    pitches[p] = out->Pitch(p);
  }
  sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, planes, pitches);
  return out;
}

void MediaSource::Audio(void* buffer, int64_t start, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  const int bytes = vi_.BytesPerAudioSample();
  // From clip samples to track samples. With an offset of 24000, a request for 30000 samples from
  // 0 starts at -24000: it gets 24000 of silence, then 6000 read from the track's start.
  int64_t decoded_start = start - audio_offset_;
  if (decoded_start < 0) {
    int64_t silence = std::min(count, -decoded_start);
    std::memset(out, 0, silence * bytes);
    out += silence * bytes;
    count -= silence;
    decoded_start = 0;
  }
  // Zero when the request starts past the end of the track or was all silence; the memset below
  // then fills whatever is left.
  int64_t available = std::clamp<int64_t>(audio_->sample_count() - decoded_start, 0, count);
  if (available > 0) {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    audio_->Read(out, decoded_start, available);
  }
  std::memset(out + available * bytes, 0, (count - available) * bytes);
}

}  // namespace avs
