#include "app/AppIcon.h"

#include <algorithm>
#include <cmath>

namespace {

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Shapes in a unit square, (0, 0) top left; each answers whether a point lies inside.
bool InRoundedRect(double x, double y, double left, double top, double right, double bottom,
                   double radius) {
  if (x < left || x > right || y < top || y > bottom)
    return false;
  const double cx = std::clamp(x, left + radius, right - radius);
  const double cy = std::clamp(y, top + radius, bottom - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool InPlayMark(double x, double y) {
  // A triangle pointing right, centred a little right of the middle so that it looks centred.
  const double left = 0.37, right = 0.70, top = 0.33, bottom = 0.67;
  if (x < left || x > right)
    return false;
  const double half = (bottom - top) / 2 * (right - x) / (right - left);
  return std::abs(y - 0.5) <= half;
}

bool InPerforation(double x, double y) {
  for (int hole = 0; hole < 5; ++hole) {
    const double left = 0.145 + hole * 0.15;
    if (InRoundedRect(x, y, left, 0.11, left + 0.08, 0.19, 0.02) ||
        InRoundedRect(x, y, left, 0.81, left + 0.08, 0.89, 0.02))
      return true;
  }
  return false;
}

// The colour and opacity of one point of the icon.
bool Shade(double x, double y, Colour* colour) {
  if (!InRoundedRect(x, y, 0.04, 0.04, 0.96, 0.96, 0.14))
    return false;
  const Colour strip{0.10, 0.12, 0.16};
  const Colour top{0.16, 0.46, 0.80}, bottom{0.06, 0.20, 0.42};
  const Colour white{0.97, 0.97, 0.95}, orange{1.0, 0.62, 0.16};
  if (y < 0.26 || y > 0.74)
    *colour = InPerforation(x, y) ? white : strip;
  else if (InPlayMark(x, y))
    *colour = Mix(white, orange, (y - 0.33) / 0.34);
  else
    *colour = Mix(top, bottom, (y - 0.26) / 0.48);
  return true;
}

uint32_t Channel(double value) {
  return static_cast<uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

}  // namespace

std::vector<uint32_t> DrawAppIcon(int size) {
  constexpr int kSamples = 4;  // per axis, for smooth edges at small sizes
  std::vector<uint32_t> pixels(static_cast<size_t>(std::max(size, 0)) * std::max(size, 0));
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      Colour sum{0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Colour c;
          if (Shade((px + (sx + 0.5) / kSamples) / size, (py + (sy + 0.5) / kSamples) / size, &c)) {
            sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
            ++covered;
          }
        }
      }
      if (covered == 0)
        continue;
      const double alpha = static_cast<double>(covered) / (kSamples * kSamples);
      pixels[static_cast<size_t>(py) * size + px] =
          (Channel(alpha) << 24) | (Channel(sum.r / covered) << 16) |
          (Channel(sum.g / covered) << 8) | Channel(sum.b / covered);
    }
  }
  return pixels;
}
