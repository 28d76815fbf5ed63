// Clips that show text: MessageClip and Version. The text is drawn with the built-in bitmap font,
// each font pixel as a 2x2 block, with a one-block halo around it.
#include <algorithm>
#include <sstream>

#include "platform/avisynth/core_functions.h"
#include "platform/avisynth/picture.h"
#include "platform/avisynth/text_font.h"

namespace avs {

namespace {

// Also the reach of the halo: a lit font pixel fills 2x2 picture pixels and its halo block 6x6.
constexpr int kScale = 2;
// 12 pixels: five font columns and one blank column between neighbouring characters.
constexpr int kCellWidth = (kGlyphWidth + 1) * kScale;
// 18 pixels: seven font rows and a blank one above and below, so the halo stays inside the line's
// own cell.
constexpr int kCellHeight = (kGlyphHeight + 2) * kScale;
constexpr int kMargin = 8;
// Caps only sizes fitted to the text; a size the caller gives goes as it is to FrameSizeProblem.
constexpr int kMaxSide = 16384;

struct TextColors {
  uint32_t text;
  uint32_t halo;
  uint32_t background;
};

// A newline ends a line rather than starting one: "a\n" gives one line, "a\n\n" gives two.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  // Empty text gives one empty line, so a fitted clip is still 16x34: the margins and one cell of
  // height.
  if (lines.empty()) {
    lines.emplace_back();
  }
  return lines;
}

// Paints the font pixels of `text` (or, for the halo, the blocks around them).
void Paint(const std::vector<std::string>& lines, int width, int height, uint32_t color, int grow,
           std::vector<uint32_t>* argb) {
  for (size_t l = 0; l < lines.size(); ++l) {
    for (size_t i = 0; i < lines[l].size(); ++i) {
      const uint8_t* rows = GlyphRows(lines[l][i]);
      int left = kMargin + static_cast<int>(i) * kCellWidth;
      // The added kScale is the blank font row above the glyph; the first line's pixels start at y
      // = 10.
      int top = kMargin + static_cast<int>(l) * kCellHeight + kScale;
      for (int r = 0; r < kGlyphHeight; ++r) {
        for (int c = 0; c < kGlyphWidth; ++c) {
          // Column 0 tests bit 4 and column 4 tests bit 0, as the font stores the leftmost pixel
          // highest.
          if ((rows[r] >> (kGlyphWidth - 1 - c) & 1) == 0) {
            continue;
          }
          // `grow` widens the block on all four sides. Clipping is needed because a width or
          // height given by the script can be smaller than the text.
          int x0 = std::max(left + c * kScale - grow, 0);
          int y0 = std::max(top + r * kScale - grow, 0);
          int x1 = std::min(left + (c + 1) * kScale + grow, width);
          int y1 = std::min(top + (r + 1) * kScale + grow, height);
          for (int y = y0; y < y1; ++y) {
            // A block wholly right of the picture has x1 below x0; the max then makes the range
            // empty instead of reversed.
            std::fill(argb->begin() + static_cast<size_t>(y) * width + x0,
                      argb->begin() + static_cast<size_t>(y) * width + std::max(x0, x1), color);
          }
        }
      }
    }
  }
}

// Holds one picture and returns it for every frame number; sharing it works because frames are
// never changed once returned.
class TextClip : public Clip {
 public:
  TextClip(const VideoInfo& vi, PVideoFrame frame) : vi_(vi), frame_(std::move(frame)) {}
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  PVideoFrame Frame(int) override { return frame_; }

 private:
  VideoInfo vi_;
  PVideoFrame frame_;
};

// A clip of 240 frames at 24 fps without audio showing `text`; a negative size fits the text.
Value MakeTextClip(const std::string& text, int width, int height, PixelType type,
                   const TextColors& colors, const char* function, Environment& env) {
  std::vector<std::string> lines = SplitLines(text);
  size_t longest = 0;
  // Length is counted in bytes, as Paint draws one glyph per byte.
  for (const std::string& line : lines) {
    longest = std::max(longest, line.size());
  }
  auto fit = [](size_t cells, int cell) {
    return static_cast<int>(std::min<size_t>(cells * cell + 2 * kMargin, kMaxSide));
  };
  VideoInfo vi;
  vi.width = width >= 0 ? width : fit(longest, kCellWidth);
  vi.height = height >= 0 ? height : fit(lines.size(), kCellHeight);
  vi.pixel_type = type;
  vi.SetFps(24, 1);
  vi.num_frames = 240;
  // Must come before the picture is allocated, since width and height set the size of that buffer.
  if (const char* problem = FrameSizeProblem(vi.width, vi.height, type)) {
    env.ThrowError(std::string(function) + ": " + problem);
  }
  std::vector<uint32_t> argb(static_cast<size_t>(vi.width) * vi.height, colors.background);
  // The whole halo goes first: each halo block also covers neighbouring font pixels, which the
  // second pass then paints over.
  Paint(lines, vi.width, vi.height, colors.halo, kScale, &argb);
  Paint(lines, vi.width, vi.height, colors.text, 0, &argb);
  return Value(
      std::make_shared<TextClip>(vi, FrameFromArgb(argb, vi.width, vi.height, type, false)));
}

}  // namespace

void RegisterTextClips(FunctionTable& table) {
  table.Add("MessageClip", "s[width]i[height]i[shrink]b[text_color]i[halo_color]i[bg_color]i",
            [](const Arguments& a, Environment& env) {
              // Script integers are signed; the cast keeps their bits. Left out, the colours are
              // white text with a black halo on black.
              TextColors colors{static_cast<uint32_t>(a[4].IntOr(0xFFFFFF)),
                                static_cast<uint32_t>(a[5].IntOr(0)),
                                static_cast<uint32_t>(a[6].IntOr(0))};
              return MakeTextClip(a[0].AsString(), a[1].IntOr(-1), a[2].IntOr(-1),
                                  PixelType::kRGB32, colors, "MessageClip", env);
            });
  table.Add("Version", "", [](const Arguments&, Environment& env) {
    return MakeTextClip("AviSynth 2.60 compatible\nVantrel frame server", -1, -1, PixelType::kRGB24,
                        TextColors{0xECF2BF, 0x000000, 0x404040}, "Version", env);
  });
}

}  // namespace avs
