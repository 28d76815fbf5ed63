// A decoded picture: one plane for packed formats and Y8, three (Y, U, V) for planar YUV. Rows are
// stored top row first for every format, RGB included; serving turns RGB rows bottom-up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/avisynth/frame_buffer.h"
#include "platform/avisynth/video_info.h"

namespace avs {

enum Plane {
  kPlaneY = 0,
  kPlaneU = 1,
  kPlaneV = 2
};  // kPlaneY is the only plane of packed formats

class VideoFrame {
 public:
  // A frame of the clip's size and format, every byte 0. Pitches are multiples of 32.
  static std::shared_ptr<VideoFrame> Create(const VideoInfo& vi);
  VideoFrame(int width, int height, PixelType type);
  // The same for a frame whose every picture byte the caller writes: the picture holds what its
  // buffer held before (the bytes between a row's end and the next row are still 0).
  static std::shared_ptr<VideoFrame> CreateForOverwrite(const VideoInfo& vi);
  struct ForOverwrite {};
  VideoFrame(int width, int height, PixelType type, ForOverwrite);
  // A frame over planes another object holds (a decoder's picture), which `owner` keeps alive:
  // nothing is copied. Each pitch is a positive multiple of 32 of at least the row's bytes; what
  // lies between a row's end and the next row is the owner's.
  VideoFrame(int width, int height, PixelType type, uint8_t* const planes[3], const int pitches[3],
             std::shared_ptr<const void> owner);

  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelType Type() const { return type_; }
  int PlaneCount() const { return plane_count_; }

  uint8_t* Data(int plane) { return data_[plane]; }
  const uint8_t* Data(int plane) const { return data_[plane]; }
  int Pitch(int plane) const { return pitch_[plane]; }       // bytes from one row to the next
  int RowSize(int plane) const { return row_size_[plane]; }  // bytes of picture in a row
  int PlaneHeight(int plane) const { return plane_height_[plane]; }
  int PlaneWidth(int plane) const;  // pixels (samples) of a row of that plane

  // The bytes of picture in a row of a plane of frames of this width and type.
  static int RowBytes(int width, PixelType type, int plane);

  // Copies every plane of another frame of the same size and format.
  void CopyFrom(const VideoFrame& other);

 private:
  // Sets the planes' sizes and places; the bytes of all planes.
  size_t LayOut();

  int width_;
  int height_;
  PixelType type_;
  int plane_count_;
  int pitch_[3] = {};
  int row_size_[3] = {};
  int plane_height_[3] = {};
  size_t offset_[3] = {};
  std::optional<FrameBuffer> buffer_;  // none when the planes are another object's
  std::shared_ptr<const void> owner_;
  uint8_t* data_[3] = {};
};

// Frames are shared between filters and caches and never changed once returned by GetFrame; a
// filter that changes a picture makes a new frame (VideoFrame::Create, or a copy).
using PVideoFrame = std::shared_ptr<const VideoFrame>;

}  // namespace avs
