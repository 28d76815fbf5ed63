// Text drawn into the picture with the built-in bitmap font: Subtitle, Info, ShowFrameNumber,
// ShowSMPTE and ShowTime. Sizes scale the font by whole pixels; the font name, width and angle
// are accepted and not used.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/pixel/text_drawing.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/picture.h"
#include "platform/avisynth/text_font.h"

namespace avs {

namespace {

// A clip whose frame n has `text(n)` drawn in with `style(n)`; frames outside first..last pass.
class TextOverlay : public FilterClip {
 public:
  // The lines for frame n; it may also move the text for that frame.
  using Text = std::function<std::vector<std::string>(int n, TextStyle* style)>;
  TextOverlay(PClip child, Text text, TextStyle style, int first, int last)
      : FilterClip(std::move(child)),
        text_(std::move(text)),
        style_(style),
        first_(first),
        last_(last) {}

 protected:
  PVideoFrame Frame(int n) override {
    // Both limits are inclusive. Frames outside them are the child's own, with no copy made.
    if (n < first_ || n > last_)
      return child_->GetFrame(n);
    std::shared_ptr<VideoFrame> f = CopyFrame(*child_->GetFrame(n));
    // The callback may move the text, so it gets a fresh copy of the style for each frame;
    // otherwise one frame's position would carry over to the next request.
    TextStyle style = style_;
    std::vector<std::string> lines = text_(n, &style);
    DrawText(*f, lines, style);
    return f;
  }

 private:
  Text text_;
  TextStyle style_;
  int first_, last_;
};

// The default first and last cover the whole clip.
Value Overlaid(const PClip& clip, TextOverlay::Text text, const TextStyle& style,
               const char* filter, int first = 0, int last = INT32_MAX) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error(std::string(filter) + ": the clip has no video");
  return PClip(std::make_shared<TextOverlay>(clip, std::move(text), style, first, last));
}

// Void arguments fall back to defaults: position 8, 8, an opaque black halo, and the caller's size
// and text colour. Colours travel as signed ints, so one with a high alpha byte, such as
// $FF000000, is negative until the cast restores its bits.
TextStyle StyleOf(const Value& x, const Value& y, const Value& size, const Value& text_color,
                  const Value& halo_color, double default_size, uint32_t default_color) {
  TextStyle s;
  s.scale = ScaleOf(size.FloatOr(default_size));
  s.x = x.FloatOr(8);
  s.y = y.FloatOr(8);
  s.text_color = static_cast<uint32_t>(text_color.IntOr(static_cast<int>(default_color)));
  s.halo_color = static_cast<uint32_t>(halo_color.IntOr(0));
  return s;
}

// ---- Timecodes

// hh:mm:ss:ff of frame n; rates near 29.97, 47.952, 59.94 and 119.88 count drop-frame.
std::string Smpte(int64_t n, double fps) {
  const int nominal = static_cast<int>(std::lround(fps));
  bool drop = false;
  // The tolerance takes in the exact fractions, such as 30000/1001 = 29.97003, but not the whole
  // rates: 30 is 0.03 away and counts without dropping.
  for (double rate : {29.97, 47.952, 59.94, 119.88})
    drop = drop || std::abs(fps - rate) <= 0.0011;
  int64_t f = n;
  if (drop && nominal > 0) {
    const int64_t dropped = (nominal + 7) / 15;  // 2 labels at 30 fps, 3 at 48, 4 at 60, 8 at 120
    // Labels are dropped in nine minutes out of ten. At nominal 30, that makes 18000 - 18 = 17982
    // frames in ten minutes and 1798 in a minute with dropped labels.
    const int64_t per_ten = 10 * 60 * nominal - 9 * dropped;
    const int64_t per_minute = 60 * nominal - dropped;
    const int64_t tens = f / per_ten, rest = f % per_ten;
    // Adds back the labels skipped in the whole ten-minute blocks: frame 17982 becomes 18000,
    // shown as 00:10:00;00.
    f += 9 * dropped * tens;
    // The first minute of each block drops nothing, so it is dropped frames longer than the
    // others, which the subtraction allows for. At nominal 30, frame 1799 adds 2 * (1797 / 1798) =
    // 0 and shows 00:00:59;29, while frame 1800 adds 2 and shows 00:01:00;02.
    if (rest > dropped)
      f += dropped * ((rest - dropped) / per_minute);
  }
  // A rate that rounds to 0, such as 0.4, would otherwise divide by zero.
  const int64_t per_second = std::max(nominal, 1);
  char out[64];
  // Drop-frame times have a semicolon before the frame field. Hours do not wrap at 24.
  std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld%c%02lld",
                static_cast<long long>(f / (per_second * 3600)),
                static_cast<long long>(f / (per_second * 60) % 60),
                static_cast<long long>(f / per_second % 60), drop ? ';' : ':',
                static_cast<long long>(f % per_second));
  return out;
}

// "hh:mm:ss:ff" as a frame count at a whole rate; -1 when malformed.
int64_t ParseTimecode(const std::string& s, int nominal) {
  int h = 0, m = 0, sec = 0, ff = 0;
  char a, b, c;
  // All four numbers and the three separators must be read. A separator can be any character, so
  // "00:00:10;05" is accepted too.
  if (std::sscanf(s.c_str(), "%d%c%d%c%d%c%d", &h, &a, &m, &b, &sec, &c, &ff) != 7)
    return -1;
  // The arithmetic is 64-bit from the first product on. At a nominal rate of 25, "01:00:00:00"
  // gives 3600 * 25 = 90000.
  return ((int64_t{h} * 60 + m) * 60 + sec) * nominal + ff;
}

std::string ClockTime(double seconds) {
  // Rounding to whole milliseconds before splitting lets the carry reach every field: 59.9996
  // seconds shows as 00:01:00.000, not as 60 seconds.
  const int64_t ms = static_cast<int64_t>(std::llround(seconds * 1000));
  char out[64];
  std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return out;
}

std::vector<std::string> InfoLines(const VideoInfo& vi, bool top_first, int n) {
  char buf[160];
  std::vector<std::string> out;
  // Formats one line into the shared buffer and stores a copy, cutting it at 159 characters. The
  // strings from ClockTime below are temporaries, but they last until the whole add call is
  // finished.
  auto add = [&](const char* fmt, auto... args) {
    std::snprintf(buf, sizeof buf, fmt, args...);
    out.push_back(buf);
  };
  const double fps = vi.Fps();
  add("Frame: %d of %d", n, vi.num_frames);
  // A clip with no usable frame rate shows zero times instead of dividing by zero.
  add("Time: %s of %s", ClockTime(fps > 0 ? n / fps : 0).c_str(),
      ClockTime(fps > 0 ? vi.num_frames / fps : 0).c_str());
  add("ColorSpace: %s", PixelTypeName(vi.pixel_type));
  add("Width: %d pixels, Height: %d pixels", vi.width, vi.height);
  add("Frames per second: %.4f (%u/%u)", fps, vi.fps_numerator, vi.fps_denominator);
  add("FieldBased (Separated) Video: %s", vi.field_based ? "Yes" : "No");
  add("Parity: %s", top_first ? "Top Field First" : "Bottom Field First");
  if (vi.HasAudio()) {
    add("Audio Channels: %d, Sample Type: %d bit%s", vi.channels, 8 * vi.BytesPerChannelSample(),
        vi.sample_type == SampleType::kFloat ? " float" : "");
    add("Samples Per Second: %d", vi.audio_rate);
    add("Audio Length: %lld samples", static_cast<long long>(vi.num_audio_samples));
  } else {
    add("Audio: none");
  }
  return out;
}

// An audio-only clip gets a black 640 x 480 RGB32 picture at 24 fps for as long as its audio.
PClip WithCanvas(const PClip& clip, Environment& env) {
  if (clip->GetVideoInfo().HasVideo())
    return clip;
  // The source clip is passed to BlankClip as the template for the new one, and the named
  // arguments override its picture properties. AudioDub then joins the canvas picture with the
  // original audio.
  const PClip canvas = env.Invoke("BlankClip", {Value(clip)},
                                  {{"width", Value(640)},
                                   {"height", Value(480)},
                                   {"pixel_type", Value(std::string("RGB32"))}})
                           .AsClip();
  return env.Invoke("AudioDub", {Value(canvas), Value(clip)}).AsClip();
}

// The drawing parameters shared by the Show filters, appended after their own. The font comes
// first, so the size that StyleOf needs is two places after y.
constexpr const char* kDrawing =
    "[font]s[size]f[text_color]i[halo_color]i[font_width]f[font_angle]f";

}  // namespace

void RegisterTextOverlays(FunctionTable& table) {
  table.Add("Subtitle",
            "cs[x]f[y]f[first_frame]i[last_frame]i[font]s[size]f[text_color]i[halo_color]i"
            "[align]i[spc]i[lsp]i[font_width]f[font_angle]f[interlaced]b",
            [](const Arguments& a, Environment&) {
              TextStyle s = StyleOf(a[2], a[3], a[7], a[8], a[9], 18, 0xFFFF00);
              // DrawText works out column and row from values 1 to 9 only, so others are brought
              // into that range.
              s.align = std::clamp(a[10].IntOr(7), 1, 9);
              const VideoInfo& vi = a[0].AsClip()->GetVideoInfo();
              // Without a given x, the anchor follows the alignment: in a 640-pixel-wide picture,
              // centred text gets x = 320 and right-aligned text 632. A given x is used as it is,
              // and y is handled the same way below.
              if (a[2].IsVoid() && (s.align == 2 || s.align == 5 || s.align == 8))
                s.x = vi.width / 2.0;
              if (a[2].IsVoid() && (s.align == 3 || s.align == 6 || s.align == 9))
                s.x = vi.width - 8;
              // Alignments 1 to 3 are the bottom row, 4 to 6 the middle; the top row keeps the
              // default of 8.
              if (a[3].IsVoid() && s.align <= 3)
                s.y = vi.height - 8;
              if (a[3].IsVoid() && s.align >= 4 && s.align <= 6)
                s.y = vi.height / 2.0;
              // Giving lsp at all turns on the \n line breaks; its value is not used.
              std::vector<std::string> lines = Lines(a[1].AsString(), a[12].Defined());
              // The text is split once, and the lambda returns its own copy of the lines for each
              // frame.
              return Overlaid(
                  a[0].AsClip(), [lines](int, TextStyle*) { return lines; }, s, "Subtitle",
                  a[4].IntOr(0), a[5].IntOr(INT32_MAX));
            });
  table.Add("Info", "c[font]s[size]f[text_color]i[halo_color]i",
            [](const Arguments& a, Environment& env) {
              // Everything below uses the clip returned here, so an audio-only source is reported
              // with the size and rate of its canvas.
              const PClip clip = WithCanvas(a[0].AsClip(), env);
              const VideoInfo vi = clip->GetVideoInfo();
              TextStyle s = StyleOf(Value(), Value(), a[2], a[3], a[4], 18, 0xFFFF00);
              return Overlaid(
                  clip,
                  [vi, clip](int n, TextStyle*) { return InfoLines(vi, clip->GetParity(n), n); }, s,
                  "Info");
            });
  table.Add("ShowFrameNumber", std::string("c[scroll]b[offset]i[x]f[y]f") + kDrawing,
            [](const Arguments& a, Environment&) {
              TextStyle s = StyleOf(a[3], a[4], a[6], a[7], a[8], 24, 0xFFFF00);
              const PClip clip = a[0].AsClip();
              const VideoInfo vi = clip->GetVideoInfo();
              const int offset = a[2].IntOr(0);
              // Giving either x or y means a single number at that position, and takes precedence
              // over scroll.
              const bool placed = a[3].Defined() || a[4].Defined(), scroll = a[1].BoolOr(false);
              // The same height DrawText gives a line, so the scrolling steps and the line count
              // below match what is drawn.
              const int line = (kGlyphHeight + 2) * s.scale;
              return Overlaid(
                  a[0].AsClip(),
                  [=](int n, TextStyle* style) {
                    // Widened to 64 bits so that a large offset cannot overflow the sum.
                    const std::string number = std::to_string(int64_t{n} + offset);
                    if (placed)
                      return std::vector<std::string>{number};
                    if (scroll) {  // one number, a line lower each frame
                      // The position wraps within the height less the top margin: at height 480 it
                      // stays between 8 and 479. The lower bound of 1 avoids a remainder by zero
                      // in pictures of 8 lines or fewer.
                      style->y = 8 + (int64_t{n} * line) % std::max(1, vi.height - 8);
                      return std::vector<std::string>{number};
                    }
                    // Down the left side for top field first, the right side for bottom field
                    // first (field-based clips alternate with each field).
                    if (!clip->GetParity(n)) {
                      // Anchors the column by its top right corner, 8 pixels in from the right
                      // edge.
                      style->align = 9;
                      style->x = vi.width - 8;
                    }
                    // One line more than fits, so the column reaches the bottom; DrawText clips
                    // what runs over.
                    return std::vector<std::string>(vi.height / line + 1, number);
                  },
                  s, "ShowFrameNumber");
            });
  table.Add(
      "ShowSMPTE", std::string("c[fps]f[offset]s[offset_f]i[x]f[y]f") + kDrawing,
      [](const Arguments& a, Environment&) {
        const VideoInfo& vi = a[0].AsClip()->GetVideoInfo();
        const double fps = a[1].FloatOr(vi.Fps());
        // Written as a negation so that a rate that is not a number is refused along with zero and
        // negative ones.
        if (!(fps > 0))
          throw Error("ShowSMPTE: the frame rate is unusable; give fps");
        const int nominal = static_cast<int>(std::lround(fps));
        int64_t offset = a[3].IntOr(0);
        // A timecode offset takes the place of offset_f when both are given. It is converted at
        // the rounded rate, so at 29.97 it counts 30 frames to the second.
        if (a[2].Defined()) {
          offset = ParseTimecode(a[2].AsString(), nominal);
          if (offset < 0)
            throw Error("ShowSMPTE: offset must be a timecode hh:mm:ss:ff");
        }
        TextStyle s = StyleOf(a[4], a[5], a[7], a[8], a[9], 24, 0xFFFF00);
        return Overlaid(
            a[0].AsClip(),
            [=](int n, TextStyle*) { return std::vector<std::string>{Smpte(n + offset, fps)}; }, s,
            "ShowSMPTE");
      });
  table.Add("ShowTime", std::string("c[offset_f]i[x]f[y]f") + kDrawing,
            [](const Arguments& a, Environment&) {
              const double fps = a[0].AsClip()->GetVideoInfo().Fps();
              const int offset = a[1].IntOr(0);
              TextStyle s = StyleOf(a[2], a[3], a[5], a[6], a[7], 24, 0xFFFF00);
              return Overlaid(
                  a[0].AsClip(),
                  [=](int n, TextStyle*) {
                    // The offset is in frames and is added before dividing: at 25 fps, frame 90
                    // with offset 10 shows 00:00:04.000. Without a usable rate, the time stays at
                    // zero.
                    return std::vector<std::string>{ClockTime(fps > 0 ? (n + offset) / fps : 0)};
                  },
                  s, "ShowTime");
            });
}

}  // namespace avs
