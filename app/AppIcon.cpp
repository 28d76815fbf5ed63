/*
 * Draws the icon by testing sample points against simple shapes and packs the result as a PNG
 * without any image library. DrawAppIcon asks Shade for the colour of 16 points per pixel and
 * averages them. AppIconPng takes those pixels, reorders them into filtered rows and wraps them
 * through Zlib and PutChunk. The shape helpers work in unit-square coordinates, so one description
 * serves each size. Nothing is kept between calls.
 */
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
  // Rejecting outside points first matters: the corner test below measures only the distance to
  // the inner rectangle.
  if (x < left || x > right || y < top || y > bottom)
    return false;
  // Clamping finds the nearest point of the rectangle shrunk by the radius. Beside a straight edge
  // one difference is zero, so only corners are rounded. The radius must not exceed half of either
  // side, or the clamp limits would cross.
  const double cx = std::clamp(x, left + radius, right - radius);
  const double cy = std::clamp(y, top + radius, bottom - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool InPlayMark(double x, double y) {
  // A triangle pointing right, centred a little right of the middle so that it looks centred.
  const double left = 0.37, right = 0.70, top = 0.33, bottom = 0.67;
  if (x < left || x > right)
    return false;
  // Half the height shrinks linearly from 0.17 at the left edge to 0 at the tip; midway, at x =
  // 0.535, it is 0.085.
  const double half = (bottom - top) / 2 * (right - x) / (right - left);
  return std::abs(y - 0.5) <= half;
}

bool InPerforation(double x, double y) {
  for (int hole = 0; hole < 5; ++hole) {
    // Holes are 0.08 wide and start every 0.15, at 0.145, 0.295 and so on up to 0.745.
    const double left = 0.145 + hole * 0.15;
    if (InRoundedRect(x, y, left, 0.11, left + 0.08, 0.19, 0.02) ||
        InRoundedRect(x, y, left, 0.81, left + 0.08, 0.89, 0.02))
      return true;
  }
  return false;
}

// The colour and opacity of one point of the icon.
bool Shade(double x, double y, Colour* colour) {
  // Outside the frame the colour is left unset, so callers may read it only after a true result.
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
  // A size of zero or less gives an empty vector, and the loops below then do not run.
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
      // The pixel keeps its initial 0, fully transparent; this also avoids dividing by zero below.
      if (covered == 0)
        continue;
      // Coverage goes into alpha alone, and colours are averaged over covered samples only, so
      // edges do not darken. With 8 of 16 samples inside, alpha is 0.5 and is stored as 128.
      const double alpha = static_cast<double>(covered) / (kSamples * kSamples);
      pixels[static_cast<size_t>(py) * size + px] =
          (Channel(alpha) << 24) | (Channel(sum.r / covered) << 16) |
          (Channel(sum.g / covered) << 8) | Channel(sum.b / covered);
    }
  }
  return pixels;
}

namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  // Inverting on entry and on exit lets a previous result be passed as crc to continue over more
  // data.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBigEndian(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  // The checksum covers the four type letters and the data but not the length before them, hence
  // the saved start.
  PutBigEndian(out, Crc32(out->data() + start, out->size() - start));
}

// A zlib stream of stored deflate blocks.
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out{0x78, 0x01};
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  size_t offset = 0;
  do {
    // A stored block holds at most 65535 bytes. A 128-pixel icon has 128 × 513 = 65664 raw bytes,
    // so it takes two blocks, of 65535 and 129 bytes. Empty input still gets one final block
    // because the loop tests at its end.
    const size_t length = std::min<size_t>(raw.size() - offset, 65535);
    const bool last = offset + length == raw.size();
    out.push_back(last ? 1 : 0);
    // The length and its complement go low byte first, unlike the big-endian checksum that closes
    // the stream.
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
    offset += length;
  } while (offset < raw.size());
  PutBigEndian(&out, (b << 16) | a);
  return out;
}

}  // namespace

std::vector<uint8_t> AppIconPng(int size) {
  const std::vector<uint32_t> pixels = DrawAppIcon(size);
  std::vector<uint8_t> raw;
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < size; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * size + x];
      // PNG wants red, green, blue, alpha, while the pixel holds alpha in its top byte.
      raw.insert(raw.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                             static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 24)});
    }
  }
  std::vector<uint8_t> header;
  PutBigEndian(&header, static_cast<uint32_t>(size));
  PutBigEndian(&header, static_cast<uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", Zlib(raw));
  PutChunk(&png, "IEND", {});
  return png;
}
