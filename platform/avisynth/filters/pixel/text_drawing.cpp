/*
 * Splits text into lines and paints them into frames with a bitmap font. DrawText first builds a
 * mask at full picture size, holding glyph and halo pixels, and then colours the components from
 * it, so packed, planar and subsampled formats share one path. WithText wraps a clip in a filter
 * that asks a callback for the lines of each frame and draws them on a copy of the source frame.
 * Callers that start from a text size get the whole-number scale for the style from ScaleOf.
 */
#include "platform/avisynth/filters/pixel/text_drawing.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/picture.h"
#include "platform/avisynth/text_font.h"

namespace avs {

int ScaleOf(double size) {
  // One font line is kGlyphHeight + 2 pixels at scale 1, so the scale is the size in such lines,
  // rounded. Zero and negative sizes give 1.
  return std::clamp(static_cast<int>(std::lround(size / (kGlyphHeight + 2))), 1, 16);
}

std::vector<std::string> Lines(const std::string& text, bool breaks) {
  // With breaks, the two characters \ and n end a line.
  std::string t;
  t.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has no n after it and is kept as text.
    if (breaks && text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      t += '\n';
      ++i;
    } else {
      t += text[i];
    }
  }
  std::vector<std::string> out;
  std::istringstream in(t);
  // Real newlines break lines whether or not breaks is set. A break at the very end adds no empty
  // line, but two in a row leave one between them.
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  // Empty text still yields one empty line, so callers get at least one element.
  if (out.empty())
    out.emplace_back();
  return out;
}

// Draws lines of text into a frame of any format: 2 where a font pixel is, 1 for its halo.
void DrawText(VideoFrame& f, const std::vector<std::string>& lines, const TextStyle& s) {
  const int w = f.Width(), h = f.Height();
  const int cell_w = (kGlyphWidth + 1) * s.scale, cell_h = (kGlyphHeight + 2) * s.scale;
  size_t longest = 0;
  for (const std::string& l : lines)
    longest = std::max(longest, l.size());
  const int text_w = static_cast<int>(longest) * cell_w;
  const int text_h = static_cast<int>(lines.size()) * cell_h;
  // For example, align 6 gives col = 5 % 3 = 2 and row = 2 - 5 / 3 = 1: right edge, middle height.
  const int col = (s.align - 1) % 3, row = 2 - (s.align - 1) / 3;  // 0 left/top, 2 right/bottom
  // Limits the position so that the casts to int below stay in range.
  const double x = std::clamp(s.x, -1e6, 1e6), y = std::clamp(s.y, -1e6, 1e6);
  // The block is aligned as a whole by its longest line; shorter lines start at the same left
  // edge.
  const int left = static_cast<int>(x) - (col == 1 ? text_w / 2 : col == 2 ? text_w : 0);
  const int top = static_cast<int>(y) - (row == 1 ? text_h / 2 : row == 2 ? text_h : 0);
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
  auto mark = [&](int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
        mask[size_t(y) * w + x] = std::max(mask[size_t(y) * w + x], v);
  };
  // Pass 1 marks each font pixel grown by one scaled pixel on all sides, and pass 2 marks it
  // exactly. As mark keeps the larger value, a neighbouring glyph's halo cannot cover text.
  for (int pass = 1; pass <= 2; ++pass) {
    const int grow = pass == 1 ? s.scale : 0;
    for (size_t l = 0; l < lines.size(); ++l) {
      for (size_t i = 0; i < lines[l].size(); ++i) {
        const uint8_t* rows = GlyphRows(lines[l][i]);
        const int gx = left + static_cast<int>(i) * cell_w;
        const int gy = top + static_cast<int>(l) * cell_h + s.scale;
        for (int r = 0; r < kGlyphHeight; ++r)
          for (int c = 0; c < kGlyphWidth; ++c)
            if (rows[r] >> (kGlyphWidth - 1 - c) & 1)
              mark(gx + c * s.scale - grow, gy + r * s.scale - grow, gx + (c + 1) * s.scale + grow,
                   gy + (r + 1) * s.scale + grow, static_cast<uint8_t>(pass));
      }
    }
  }
  const bool rgb = IsRGB(f.Type());
  // The order of the samples must match ComponentsOf: blue, green, red, alpha for RGB, and Y, U, V
  // otherwise.
  auto samples = [&](uint32_t color) {
    const int r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
    if (rgb)
      return std::vector<uint8_t>{uint8_t(b), uint8_t(g), uint8_t(r), 255};
    YuvColor c = RgbToYuv601(r, g, b, false);
    return std::vector<uint8_t>{c.y, c.u, c.v};
  };
  const std::vector<uint8_t> text = samples(s.text_color), halo = samples(s.halo_color);
  const bool draw_text = (s.text_color >> 24) != 0xFF, draw_halo = (s.halo_color >> 24) != 0xFF;
  std::vector<Component> comps = ComponentsOf(f.Type());
  // Stopping at three leaves the alpha of RGB32 as it was.
  for (size_t c = 0; c < comps.size() && c < 3; ++c) {
    MutableView v(f, comps[c]);
    for (int y = 0; y < v.Height(); ++y) {
      for (int x = 0; x < v.Width(); ++x) {
        // A subsampled chroma sample takes the mask value at the top left pixel of the block it
        // covers.
        const uint8_t m = mask[size_t(y << comps[c].shift_y) * w + (x << comps[c].shift_x)];
        if (m == 2 && draw_text)
          v.At(x, y) = text[c];
        else if (m == 1 && draw_halo)
          v.At(x, y) = halo[c];
      }
    }
  }
}

namespace {

class Annotated : public FilterClip {
 public:
  Annotated(PClip child, std::function<std::vector<std::string>(int)> lines)
      : FilterClip(std::move(child)), lines_(std::move(lines)) {}

 protected:
  PVideoFrame Frame(int n) override {
    // Drawing changes pixels in place, so it works on a copy and leaves the child's frame as it
    // was.
    std::shared_ptr<VideoFrame> f = CopyFrame(*child_->GetFrame(n));
    TextStyle style;
    style.scale = 1;
    DrawText(*f, lines_(n), style);
    return f;
  }

 private:
  std::function<std::vector<std::string>(int)> lines_;
};

}  // namespace

PClip WithText(PClip clip, std::function<std::vector<std::string>(int n)> lines) {
  return std::make_shared<Annotated>(std::move(clip), std::move(lines));
}

}  // namespace avs
