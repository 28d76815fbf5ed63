// Text drawn into frames of any pixel type with the built-in bitmap font, with a halo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/avisynth/clip.h"
#include "platform/avisynth/video_frame.h"

namespace avs {

struct TextStyle {
  double x = 8, y = 8;
  int align = 7;  // numeric keypad: 7 top left, 5 centre, 3 bottom right
  int scale = 2;
  uint32_t text_color = 0xFFFF00;  // $AARRGGBB, AA = FF transparent
  uint32_t halo_color = 0;
};

// The font scale (whole pixels per font pixel) for a text size in points.
int ScaleOf(double size);

// The lines of a text; with `breaks`, a backslash and n also break a line.
std::vector<std::string> Lines(const std::string& text, bool breaks);

// Draws the lines with the style: the text colour on the font pixels, the halo around them.
// Colours are $AARRGGBB, AA = FF transparent.
void DrawText(VideoFrame& f, const std::vector<std::string>& lines, const TextStyle& s);

// The clip with `lines(n)` drawn on each frame n, small, at the top left.
PClip WithText(PClip clip, std::function<std::vector<std::string>(int n)> lines);

}  // namespace avs
