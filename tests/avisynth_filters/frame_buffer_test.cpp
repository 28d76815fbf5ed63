// Frame buffers are used again once freed: a frame made from a used buffer still starts as it
// promises (all 0, or 0 between rows for one the caller writes over), and the buffers kept for
// reuse stay within their bound.
#include "platform/avisynth/frame_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/avisynth/video_frame.h"

namespace {

using avs::FrameBuffer;
using avs::PixelType;
using avs::VideoFrame;

// Fills every byte of the frame's buffer, padding included, and frees it.
void Dirty(int width, int height, PixelType type) {
  VideoFrame f(width, height, type, VideoFrame::ForOverwrite{});
  for (int p = 0; p < f.PlaneCount(); ++p)
    std::memset(f.Data(p), 0xA5, static_cast<size_t>(f.Pitch(p)) * f.PlaneHeight(p));
}

TEST(FrameBuffers, FramesFromUsedBuffersStartAsPromised) {
  struct Size {
    int width, height;
    PixelType type;
  } sizes[] = {{70, 30, PixelType::kYV12}, {33, 9, PixelType::kRGB24}, {64, 8, PixelType::kYUY2}};
  for (const Size& s : sizes) {
    Dirty(s.width, s.height, s.type);
    VideoFrame zero(s.width, s.height, s.type);
    for (int p = 0; p < zero.PlaneCount(); ++p) {
      for (int i = 0; i < zero.Pitch(p) * zero.PlaneHeight(p); ++i)
        ASSERT_EQ(zero.Data(p)[i], 0) << "plane " << p << " byte " << i;
    }
    Dirty(s.width, s.height, s.type);
    VideoFrame over(s.width, s.height, s.type, VideoFrame::ForOverwrite{});
    for (int p = 0; p < over.PlaneCount(); ++p) {
      for (int y = 0; y < over.PlaneHeight(p); ++y) {
        const uint8_t* row = over.Data(p) + static_cast<size_t>(y) * over.Pitch(p);
        for (int x = over.RowSize(p); x < over.Pitch(p); ++x)
          ASSERT_EQ(row[x], 0) << "plane " << p << " row " << y << " byte " << x;
      }
    }
  }
}

TEST(FrameBuffers, AFreedBufferIsUsedAgainAndTheKeptOnesStayBounded) {
  const uint8_t* first = nullptr;
  {
    FrameBuffer b(123456);
    first = b.data();
  }
  FrameBuffer again(123456);
  EXPECT_EQ(again.data(), first);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(again.data()) % 64, 0u);
  // Far more than the bound, all freed at once.
  {
    std::vector<std::unique_ptr<FrameBuffer>> many;
    for (int i = 0; i < 40; ++i)
      many.push_back(std::make_unique<FrameBuffer>((size_t{8} << 20) + i * 64));
  }
  EXPECT_LE(FrameBuffer::KeptBytes(), FrameBuffer::kMaxKeptBytes);
  EXPECT_GT(FrameBuffer::KeptBytes(), FrameBuffer::kMaxKeptBytes / 2);
}

}  // namespace
