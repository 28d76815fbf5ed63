// Small clips and readers shared by the tests of the tone, layering, geometry, timing and
// runtime filters.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/avisynth_filters/script_eval.h"

namespace avs_filters_test {

// A one-colour clip: `type` of width x height, `frames` long, with YUV colour $YYUUVV (or RGB
// colour $AARRGGBB for RGB types).
inline std::string Solid(const char* type, unsigned color, int width = 4, int height = 2,
                         int frames = 1) {
  char text[200];
  const bool rgb = std::string(type).rfind("RGB", 0) == 0;
  std::snprintf(text, sizeof text,
                "BlankClip(length=%d, width=%d, height=%d, pixel_type=\"%s\", %s=$%08X)", frames,
                width, height, type, rgb ? "color" : "color_yuv", color);
  return text;
}

// Each plane's value when the whole plane holds one value, else -1 for that plane.
inline std::vector<int> Flat(const std::string& script, int frame = 0) {
  Evaluated e = Eval(script);
  avs::PVideoFrame f = e.clip->GetFrame(frame);
  std::vector<int> out;
  for (int p = 0; p < f->PlaneCount(); ++p) {
    const uint8_t* row0 = f->Data(p);
    int value = row0[0];
    for (int y = 0; y < f->PlaneHeight(p); ++y) {
      const uint8_t* row = f->Data(p) + static_cast<size_t>(y) * f->Pitch(p);
      for (int x = 0; x < f->RowSize(p); ++x) {
        if (row[x] != value)
          value = -1;
      }
    }
    out.push_back(value);
  }
  return out;
}

// The bytes of frame `frame`, planes back to back.
inline std::vector<uint8_t> Bytes(const std::string& script, int frame = 0,
                                  const std::string& dir = "/tmp/") {
  Evaluated e = Eval(script, dir);
  return FrameBytes(*e.clip, frame);
}

// A Y8 row (or, with `column`, a column) of the given values, `frames` long.
inline std::string Line(const std::vector<int>& values, bool column = false, int frames = 1) {
  std::string s = Solid("Y8", unsigned(values[0]) << 16 | 0x8080, 1, 1, frames);
  for (size_t i = 1; i < values.size(); ++i)
    s = std::string(column ? "StackVertical(" : "StackHorizontal(") + s + ", " +
        Solid("Y8", unsigned(values[i]) << 16 | 0x8080, 1, 1) + ")";
  return s;
}

// A clip of `frames` Y8 frames whose frame n is all 10 * n, to tell frames apart.
inline std::string Numbered(int frames, int width = 4, int height = 2) {
  char text[240];
  std::snprintf(text, sizeof text,
                "BlankClip(length=%d, width=%d, height=%d, pixel_type=\"Y8\", color_yuv=$008080)"
                ".ScriptClip(\"ColorYUV(off_y=current_frame*10)\")",
                frames, width, height);
  return text;
}

}  // namespace avs_filters_test
