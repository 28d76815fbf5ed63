/*
 * Works out the format and size of a served frame and writes frames in that layout. ServedStride
 * alone decides the padding of rows; the size from ServedFormatOf and both writers rest on it, so
 * the announced size and the bytes written agree. WriteServedFrame copies a finished frame plane
 * by plane, while RenderServedFrame has a one-plane clip render straight into the output and
 * returns false when that is not possible, so that the caller can turn to the other.
 */
#include "platform/avisynth/served_layout.h"

#include <cstring>

#include "platform/win32/types.h"

namespace avs {

namespace {

uint32_t Align4(uint32_t bytes) {
  return (bytes + 3) & ~3u;
}

// The bytes of one served row of a plane.
uint32_t ServedStride(PixelType type, int row_bytes, bool pad_planar_rows) {
  // These types are padded whatever the option says: an RGB24 row of 5 pixels has 15 bytes and is
  // served as 16.
  if (IsRGB(type) || type == PixelType::kY8) {
    return Align4(row_bytes);
  }
  if (IsPlanar(type) && pad_planar_rows) {
    return Align4(row_bytes);
  }
  return row_bytes;
}

int PlaneRowBytes(const VideoInfo& vi, int plane) {
  if (plane == kPlaneY) {
    return vi.width * BytesPerPixel(vi.pixel_type);
  }
  // A chroma sample takes one byte, so the count of samples is also the count of bytes.
  return vi.width >> ChromaShiftX(vi.pixel_type);
}

int PlaneRows(const VideoInfo& vi, int plane) {
  return plane == kPlaneY ? vi.height : vi.height >> ChromaShiftY(vi.pixel_type);
}

}  // namespace

ServedVideoFormat ServedFormatOf(const VideoInfo& vi, const ServeOptions& options) {
  ServedVideoFormat f{0, 0, 0};
  switch (vi.pixel_type) {
    case PixelType::kRGB24:
      f.bit_count = 24;
      break;
    case PixelType::kRGB32:
      f.bit_count = 32;
      break;
    case PixelType::kYUY2:
      f = {MakeFourCC('Y', 'U', 'Y', '2'), 16, 0};
      break;
    case PixelType::kYV12:
      f = {MakeFourCC('Y', 'V', '1', '2'), 12, 0};
      break;
    case PixelType::kY8:
      f = {MakeFourCC('Y', '8', '0', '0'), 8, 0};
      break;
    case PixelType::kYV16:
      f = {MakeFourCC('Y', 'V', '1', '6'), 16, 0};
      break;
    case PixelType::kYV24:
      f = {MakeFourCC('Y', 'V', '2', '4'), 24, 0};
      break;
    case PixelType::kYV411:
      f = {MakeFourCC('Y', '4', '1', 'B'), 12, 0};
      break;
    case PixelType::kNone:
      return f;
  }
  // A 6x4 YV12 frame takes 6*4 + 2*(3*2) = 36 bytes, or 8*4 + 2*(4*2) = 48 with padded rows.
  for (int p = 0; p < PlaneCount(vi.pixel_type); ++p) {
    f.frame_size +=
        uint64_t{ServedStride(vi.pixel_type, PlaneRowBytes(vi, p), options.pad_planar_rows)} *
        PlaneRows(vi, p);
  }
  return f;
}

void WriteServedFrame(const VideoFrame& frame, const ServeOptions& options, uint8_t* out) {
  PixelType type = frame.Type();
  bool bottom_up = IsRGB(type);
  // Served plane order: Y, V, U; the hack serves 4:2:2 and 4:4:4 as Y, U, V.
  bool swap = options.vdub_planar_hack && (type == PixelType::kYV16 || type == PixelType::kYV24);
  const int order[3] = {kPlaneY, swap ? kPlaneU : kPlaneV, swap ? kPlaneV : kPlaneU};
  for (int i = 0; i < frame.PlaneCount(); ++i) {
    int p = order[i];
    int row_bytes = frame.RowSize(p);
    int rows = frame.PlaneHeight(p);
    uint32_t stride = ServedStride(type, row_bytes, options.pad_planar_rows);
    for (int y = 0; y < rows; ++y) {
      int src_row = bottom_up ? rows - 1 - y : y;
      std::memcpy(out, frame.Data(p) + static_cast<size_t>(src_row) * frame.Pitch(p), row_bytes);
      // Zeroed so that the padding does not carry whatever the buffer held before.
      std::memset(out + row_bytes, 0, stride - row_bytes);
      out += stride;
    }
  }
}

bool RenderServedFrame(Clip& clip, int n, uint8_t* out) {
  const VideoInfo& vi = clip.GetVideoInfo();
  if (PlaneCount(vi.pixel_type) != 1)
    return false;
  const int row_bytes = PlaneRowBytes(vi, kPlaneY);
  // The option can be passed as false, since it matters only to planar types other than Y8, and
  // those have more than one plane.
  const uint32_t stride = ServedStride(vi.pixel_type, row_bytes, false);
  const bool bottom_up = IsRGB(vi.pixel_type);
  // For RGB the clip writes its top row into the last served row and steps back through the buffer
  // by a negative pitch, which turns the picture over without a second copy.
  uint8_t* top = bottom_up ? out + size_t{stride} * (vi.height - 1) : out;
  if (!clip.GetFrameInto(n, top, bottom_up ? -ptrdiff_t{stride} : ptrdiff_t{stride}))
    return false;
  for (int y = 0; y < vi.height && stride > uint32_t(row_bytes); ++y)
    std::memset(out + size_t{stride} * y + row_bytes, 0, stride - row_bytes);
  return true;
}

}  // namespace avs
