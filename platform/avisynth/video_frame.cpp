/*
 * Places the planes of a picture one after another in a single buffer, or over memory another
 * object owns. In both cases LayOut computes row sizes and plane heights from the size, type and
 * plane count, which must be set before it runs. A frame with its own buffer also takes its
 * pitches and offsets from there; a borrowing frame replaces the pitches with the caller's and has
 * no buffer.
 */
#include "platform/avisynth/video_frame.h"

#include <cstring>
#include <utility>

namespace avs {

namespace {

constexpr int kPitchAlignment = 32;

// Rounds up to a multiple of 32, which the mask needs to be a power of two: 100 gives 128, 96
// stays 96.
int AlignPitch(int bytes) {
  return (bytes + kPitchAlignment - 1) & ~(kPitchAlignment - 1);
}

}  // namespace

std::shared_ptr<VideoFrame> VideoFrame::Create(const VideoInfo& vi) {
  return std::make_shared<VideoFrame>(vi.width, vi.height, vi.pixel_type);
}

std::shared_ptr<VideoFrame> VideoFrame::CreateForOverwrite(const VideoInfo& vi) {
  return std::make_shared<VideoFrame>(vi.width, vi.height, vi.pixel_type, ForOverwrite{});
}

VideoFrame::VideoFrame(int width, int height, PixelType type)
    : VideoFrame(width, height, type, ForOverwrite{}) {
  std::memset(buffer_->data(), 0, buffer_->size());
}

// LayOut runs while buffer_ is initialized, so the arrays it fills must stay declared before
// buffer_, or their own initializers would wipe its results.
VideoFrame::VideoFrame(int width, int height, PixelType type, ForOverwrite)
    : width_(width),
      height_(height),
      type_(type),
      plane_count_(avs::PlaneCount(type)),
      buffer_(std::in_place, LayOut()) {
  for (int p = 0; p < plane_count_; ++p)
    data_[p] = buffer_->data() + offset_[p];
  for (int p = 0; p < plane_count_; ++p) {
    if (pitch_[p] == row_size_[p])
      continue;
    for (int y = 0; y < plane_height_[p]; ++y)
      std::memset(Data(p) + static_cast<size_t>(y) * pitch_[p] + row_size_[p], 0,
                  pitch_[p] - row_size_[p]);
  }
}

VideoFrame::VideoFrame(int width, int height, PixelType type, uint8_t* const planes[3],
                       const int pitches[3], std::shared_ptr<const void> owner)
    : width_(width),
      height_(height),
      type_(type),
      plane_count_(avs::PlaneCount(type)),
      owner_(std::move(owner)) {
  LayOut();
  for (int p = 0; p < plane_count_; ++p) {
    pitch_[p] = pitches[p];
    data_[p] = planes[p];
  }
}

// A 100x50 YV12 frame has pitches 128, 64, 64 and heights 50, 25, 25, so its planes start at 0,
// 6400 and 8000, and the total is 9600.
size_t VideoFrame::LayOut() {
  size_t total = 0;
  for (int p = 0; p < plane_count_; ++p) {
    const int w = RowBytes(width_, type_, p);
    const int h = p != kPlaneY ? height_ >> ChromaShiftY(type_) : height_;
    row_size_[p] = w;
    plane_height_[p] = h;
    pitch_[p] = AlignPitch(w);
    offset_[p] = total;
    total += static_cast<size_t>(pitch_[p]) * h;
  }
  return total;
}

int VideoFrame::RowBytes(int width, PixelType type, int plane) {
  return plane != kPlaneY ? width >> ChromaShiftX(type) : width * BytesPerPixel(type);
}

int VideoFrame::PlaneWidth(int plane) const {
  if (plane == kPlaneY) {
    return width_;
  }
  return width_ >> ChromaShiftX(type_);
}

// Goes row by row because the pitches of the two frames can differ; the bytes after each row are
// left alone.
void VideoFrame::CopyFrom(const VideoFrame& other) {
  for (int p = 0; p < plane_count_; ++p) {
    for (int y = 0; y < plane_height_[p]; ++y) {
      std::memcpy(Data(p) + static_cast<size_t>(y) * pitch_[p],
                  other.Data(p) + static_cast<size_t>(y) * other.pitch_[p], row_size_[p]);
    }
  }
}

}  // namespace avs
