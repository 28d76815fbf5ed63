#include "platform/avisynth/video_frame.h"

#include <cstring>

namespace avs {

namespace {

constexpr int kPitchAlignment = 32;

int AlignPitch(int bytes) {
  return (bytes + kPitchAlignment - 1) & ~(kPitchAlignment - 1);
}

}  // namespace

std::shared_ptr<VideoFrame> VideoFrame::Create(const VideoInfo& vi) {
  return std::make_shared<VideoFrame>(vi.width, vi.height, vi.pixel_type);
}

VideoFrame::VideoFrame(int width, int height, PixelType type)
    : width_(width), height_(height), type_(type), plane_count_(avs::PlaneCount(type)) {
  size_t total = 0;
  for (int p = 0; p < plane_count_; ++p) {
    bool chroma = p != kPlaneY;
    int w = chroma ? width >> ChromaShiftX(type) : width * BytesPerPixel(type);
    int h = chroma ? height >> ChromaShiftY(type) : height;
    row_size_[p] = w;
    plane_height_[p] = h;
    pitch_[p] = AlignPitch(w);
    offset_[p] = total;
    total += static_cast<size_t>(pitch_[p]) * h;
  }
  buffer_.assign(total, 0);
}

int VideoFrame::PlaneWidth(int plane) const {
  if (plane == kPlaneY) {
    return width_;
  }
  return width_ >> ChromaShiftX(type_);
}

void VideoFrame::CopyFrom(const VideoFrame& other) {
  for (int p = 0; p < plane_count_; ++p) {
    for (int y = 0; y < plane_height_[p]; ++y) {
      std::memcpy(Data(p) + static_cast<size_t>(y) * pitch_[p],
                  other.Data(p) + static_cast<size_t>(y) * other.pitch_[p], row_size_[p]);
    }
  }
}

}  // namespace avs
