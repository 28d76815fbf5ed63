// Interlace filters: AssumeTFF, AssumeBFF, AssumeFrameBased, AssumeFieldBased,
// ComplementParity, SeparateFields, SeparateRows, SeparateColumns, DoubleWeave, Weave,
// WeaveRows, WeaveColumns, Bob, SwapFields and Pulldown.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/picture.h"

namespace avs {

namespace {

// Changes only the field flags.
class Parity : public FilterClip {
 public:
  // The pictures pass through untouched; only the two flags in the clip's information change.
  Parity(PClip child, bool field_based, bool tff) : FilterClip(std::move(child)) {
    vi_.field_based = field_based;
    vi_.top_field_first = tff;
  }
  // The flags are the whole answer, whatever order the input's frames had.
  bool GetParity(int n) const override { return Clip::GetParity(n); }
};

// Inverts the order of every frame, frame by frame.
class Complement : public FilterClip {
 public:
  explicit Complement(PClip child) : FilterClip(std::move(child)) {
    // The clip's flag is inverted along with the answer of GetParity, so the two keep agreeing.
    vi_.top_field_first = !vi_.top_field_first;
  }
  // The input is asked for each frame, so a clip whose order changes midway stays mixed, with
  // every frame turned round.
  bool GetParity(int n) const override { return !child_->GetParity(n); }
};

Value SetParity(const PClip& clip, bool field_based, bool tff) {
  return PClip(std::make_shared<Parity>(clip, field_based, tff));
}

// Output frame k * interval + j holds rows (or columns) j, j + interval, ... of frame k, plane by
// plane. `order` picks j for output frame n (SeparateFields starts each frame with its first
// field).
class SeparateLines : public FilterClip {
 public:
  SeparateLines(PClip child, int interval, bool rows)
      : FilterClip(std::move(child)), interval_(interval), rows_(rows) {
    const VideoInfo& in = child_->GetVideoInfo();
    (rows ? vi_.height : vi_.width) /= interval;
    // Separating 100 frames by 2 gives 200 at twice the rate, so the clip lasts as long as before.
    // The product is taken in 64 bits and capped, because a long clip with a large interval would
    // overflow an int.
    vi_.num_frames =
        static_cast<int>(std::min<int64_t>(int64_t{in.num_frames} * interval, INT32_MAX));
    vi_.SetFps(uint64_t{in.fps_numerator} * interval, in.fps_denominator);
  }
  // Field order: input frame k's first field is its top field when `tff(k)`.
  void SeparateAsFields() {
    // This mode is meant for an interval of 2 only: GetParity and Frame both rely on there being
    // just a first and a second field. It has to be set before frames are asked for.
    fields_ = true;
    vi_.field_based = true;
    vi_.top_field_first = child_->GetParity(0);
  }
  // Fields 2k and 2k + 1 are input frame k's first and second field.
  bool GetParity(int n) const override {
    if (!fields_)
      return FilterClip::GetParity(n);
    const int k = std::clamp(n, 0, vi_.num_frames - 1);
    // The second field has the opposite parity to the first. If input frame 3 is top field first,
    // field 6 is a top field and field 7 a bottom field.
    return child_->GetParity(k / 2) != (k % 2 == 1);
  }

 protected:
  PVideoFrame Frame(int n) override {
    const int k = n / interval_;
    int j = n % interval_;
    // When the bottom field comes first, output frame 2k must hold the odd lines, so j is turned
    // from 0 to 1 and from 1 to 0.
    if (fields_ && !child_->GetParity(k))
      j = 1 - j;
    PVideoFrame src = child_->GetFrame(k);
    auto out = VideoFrame::Create(vi_);
    // The loops run over the size of each output component, so subsampled chroma is split by its
    // own lines and not by those of the luma.
    for (const Component& c : ComponentsOf(vi_.pixel_type)) {
      ConstView s(*src, c);
      MutableView d(*out, c);
      for (int y = 0; y < d.Height(); ++y)
        for (int x = 0; x < d.Width(); ++x)
          d.At(x, y) = rows_ ? s.At(x, y * interval_ + j) : s.At(x * interval_ + j, y);
    }
    return out;
  }

 private:
  int interval_;
  bool rows_;
  bool fields_ = false;
};

void CheckLines(const VideoInfo& vi, int interval, bool rows, const std::string& filter) {
  // This check comes first because an interval of 0 would divide by zero below.
  if (interval < 1)
    throw Error(filter + ": interval must be 1 or more");
  const int size = rows ? vi.height : vi.width;
  if (size % interval != 0)
    throw Error(filter + ": the " + (rows ? "height" : "width") + " must be a multiple of " +
                std::to_string(interval));
  // The result must still fit the chroma subsampling. A YV12 clip of height 1080 can be separated
  // by 4 into 270 rows, but not by 8, as 135 rows cannot be halved for chroma.
  const int shift = rows ? ChromaShiftY(vi.pixel_type) : ChromaShiftX(vi.pixel_type);
  if ((size / interval) % (1 << shift) != 0)
    throw Error(filter + ": the result would not be mod " + std::to_string(1 << shift) + " for " +
                PixelTypeName(vi.pixel_type));
}

Value MakeSeparateFields(const PClip& clip) {
  const VideoInfo& vi = VideoOf(clip, "SeparateFields");
  if (vi.field_based)
    throw Error(
        "SeparateFields: SeparateFields should be applied on frame-based material: use "
        "AssumeFrameBased() beforehand");
  if (vi.height % 2 != 0)
    throw Error("SeparateFields: height must be even");
  // A field has half the height and its YV12 chroma half of that again: 486 lines would give
  // fields of 243 rows, which have no whole number of chroma rows.
  if (vi.pixel_type == PixelType::kYV12 && vi.height % 4 != 0)
    throw Error("SeparateFields: YV12 height must be mod 4");
  auto fields = std::make_shared<SeparateLines>(clip, 2, true);
  fields->SeparateAsFields();
  return PClip(fields);
}

Value MakeSeparateLines(const PClip& clip, int interval, bool rows) {
  const char* filter = rows ? "SeparateRows" : "SeparateColumns";
  CheckLines(VideoOf(clip, filter), interval, rows, filter);
  // Separated rows or columns are not fields, so the result is marked frame-based with a fixed
  // order, whatever the input said.
  return SetParity(std::make_shared<SeparateLines>(clip, interval, rows), false, false);
}

// Output frame i interleaves the lines of input frames first(i) ... first(i) + count - 1 (clamped
// to the clip). The frame whose top-ness `top(i)` says goes on the even lines for DoubleWeave.
class WeaveLines : public FilterClip {
 public:
  WeaveLines(PClip child, int period, bool rows, bool double_weave)
      : FilterClip(std::move(child)), period_(period), rows_(rows), double_(double_weave) {
    const VideoInfo& in = child_->GetVideoInfo();
    (rows ? vi_.height : vi_.width) *= period;
    vi_.field_based = false;
    // DoubleWeave keeps the input's frame count and rate, since it starts a frame at every field.
    // The plain weave uses each input frame once and divides both.
    if (double_) {
      vi_.top_field_first = child_->GetParity(0);
    } else {
      // The count is rounded up so that no input frame is dropped: 7 fields woven by 2 give 4
      // frames.
      vi_.num_frames = (in.num_frames + period - 1) / period;
      // The rate is lowered through the denominator, which keeps it exact: 50/1 woven by 2 becomes
      // 50/2.
      vi_.SetFps(in.fps_numerator, uint64_t{in.fps_denominator} * period);
      vi_.top_field_first = in.field_based ? child_->GetParity(0) : false;
    }
  }
  // DoubleWeave's frame n starts with field n, so its order alternates with the fields'.
  bool GetParity(int n) const override {
    return double_ ? child_->GetParity(std::clamp(n, 0, vi_.num_frames - 1))
                   : FilterClip::GetParity(n);
  }

 protected:
  PVideoFrame Frame(int n) override {
    const VideoInfo& in = child_->GetVideoInfo();
    const int first = double_ ? n : n * period_;
    std::vector<PVideoFrame> parts;
    // Past the end the last input frame is repeated. With 7 fields, the fourth frame would need
    // fields 6 and 7 and gets field 6 twice; the last frame of a DoubleWeave is filled the same
    // way.
    for (int j = 0; j < period_; ++j)
      parts.push_back(child_->GetFrame(std::min(first + j, in.num_frames - 1)));
    // Fields: the top field goes on the even lines.
    if (in.field_based && period_ == 2 && !child_->GetParity(first))
      std::swap(parts[0], parts[1]);
    auto out = VideoFrame::Create(vi_);
    std::vector<Component> comps = ComponentsOf(vi_.pixel_type);
    for (int j = 0; j < period_; ++j) {
      for (const Component& c : comps) {
        ConstView s(*parts[j], c);
        MutableView d(*out, c);
        for (int y = 0; y < s.Height(); ++y)
          for (int x = 0; x < s.Width(); ++x)
            (rows_ ? d.At(x, y * period_ + j) : d.At(x * period_ + j, y)) = s.At(x, y);
      }
    }
    return out;
  }

 private:
  int period_;
  bool rows_;
  bool double_;
};

Value MakeDoubleWeave(const PClip& clip) {
  const VideoInfo& vi = VideoOf(clip, "DoubleWeave");
  // A frame-based clip is separated first, so the height checks of SeparateFields apply here too,
  // with errors under that name. 100 frames become 200 fields and then 200 woven frames.
  PClip fields = vi.field_based ? clip : MakeSeparateFields(clip).AsClip();
  return PClip(std::make_shared<WeaveLines>(fields, 2, true, true));
}

Value MakeWeave(const PClip& clip) {
  const VideoInfo& vi = VideoOf(clip, "Weave");
  if (!vi.field_based)
    throw Error(
        "Weave: Weave should be applied on field-based material: use AssumeFieldBased() "
        "beforehand");
  return PClip(std::make_shared<WeaveLines>(clip, 2, true, false));
}

Value MakeWeaveLines(const PClip& clip, int period, bool rows) {
  const char* filter = rows ? "WeaveRows" : "WeaveColumns";
  const VideoInfo& vi = VideoOf(clip, filter);
  if (period < 1)
    throw Error(std::string(filter) + ": period must be 1 or more");
  // The product is taken in 64 bits so that a huge period cannot wrap round and pass the test. A
  // height of 1080 may be woven by 15, giving 16200 lines, but not by 16, giving 17280.
  if (int64_t{rows ? vi.height : vi.width} * period > 16384)
    throw Error(std::string(filter) + ": the picture would be larger than 16384 pixels");
  return PClip(std::make_shared<WeaveLines>(clip, period, rows, false));
}

// Each field, resized to the full height with the source shifted by a quarter field line so
// that its own lines stay where they were: top fields take frame lines 0, 2, ..., bottom
// fields 1, 3, ...
class Bob : public FilterClip {
 public:
  // The fields clip stays the child and supplies the parity, while the picture size comes from the
  // resized clips. Both of those cover the whole clip, but Frame asks only one of them for each
  // field.
  Bob(PClip fields, PClip top, PClip bottom)
      : FilterClip(std::move(fields)), top_(std::move(top)), bottom_(std::move(bottom)) {
    vi_ = top_->GetVideoInfo();
    vi_.field_based = false;
    vi_.top_field_first = child_->GetParity(0);
  }

 protected:
  PVideoFrame Frame(int n) override { return (child_->GetParity(n) ? top_ : bottom_)->GetFrame(n); }

 private:
  PClip top_;
  PClip bottom_;
};

Value MakeBob(const Arguments& a, Environment& env) {
  const PClip& clip = a[0].AsClip();
  const VideoInfo& vi = VideoOf(clip, "Bob");
  PClip fields = vi.field_based ? clip : MakeSeparateFields(clip).AsClip();
  const VideoInfo& fv = fields->GetVideoInfo();
  // Without a height the result gets twice the field height, which is the height of the full
  // frame.
  const int height = a[3].IntOr(fv.height * 2);
  auto resized = [&](double offset) {
    return env
        .Invoke("BicubicResize",
                {Value(fields), Value(fv.width), Value(height), Value(a[1].FloatOr(1.0 / 3)),
                 Value(a[2].FloatOr(1.0 / 3)), Value(0.0), Value(offset)})
        .AsClip();
  };
  return PClip(std::make_shared<Bob>(fields, resized(0.25), resized(-0.25)));
}

Value MakeSwapFields(const PClip& clip) {
  const VideoInfo& vi = VideoOf(clip, "SwapFields");
  // Chroma lines are swapped in pairs as well, so a YV12 chroma plane needs an even number of
  // them: a height of 6 would leave its third chroma line without a partner.
  if (vi.pixel_type == PixelType::kYV12 && vi.height % 4 != 0)
    throw Error("SwapFields: YV12 height must be mod 4");
  return ChangeFrames(clip, [](VideoFrame& f, int) {
    for (const Component& c : ComponentsOf(f.Type())) {
      MutableView v(f, c);
      // Lines are swapped in pairs, 0 with 1, 2 with 3 and so on; an odd line at the end stays
      // where it is.
      for (int y = 0; y + 1 < v.Height(); y += 2)
        for (int x = 0; x < v.Width(); ++x)
          std::swap(v.At(x, y), v.At(x, y + 1));
    }
  });
}

}  // namespace

void RegisterFields(FunctionTable& table) {
  table.Add("AssumeTFF", "c", [](const Arguments& a, Environment&) {
    // The field-based flag is carried over from the input, so only the field order changes.
    return SetParity(a[0].AsClip(), a[0].AsClip()->GetVideoInfo().field_based, true);
  });
  table.Add("AssumeBFF", "c", [](const Arguments& a, Environment&) {
    return SetParity(a[0].AsClip(), a[0].AsClip()->GetVideoInfo().field_based, false);
  });
  table.Add("AssumeFrameBased", "c", [](const Arguments& a, Environment&) {
    // Both Assume functions for frames and fields also set the order to bottom field first, so
    // AssumeTFF has to come after them in a script to last.
    return SetParity(a[0].AsClip(), false, false);
  });
  table.Add("AssumeFieldBased", "c",
            [](const Arguments& a, Environment&) { return SetParity(a[0].AsClip(), true, false); });
  table.Add("ComplementParity", "c", [](const Arguments& a, Environment&) {
    return PClip(std::make_shared<Complement>(a[0].AsClip()));
  });
  table.Add("SeparateFields", "c",
            [](const Arguments& a, Environment&) { return MakeSeparateFields(a[0].AsClip()); });
  table.Add("SeparateRows", "ci", [](const Arguments& a, Environment&) {
    return MakeSeparateLines(a[0].AsClip(), a[1].AsInt(), true);
  });
  table.Add("SeparateColumns", "ci", [](const Arguments& a, Environment&) {
    return MakeSeparateLines(a[0].AsClip(), a[1].AsInt(), false);
  });
  table.Add("DoubleWeave", "c",
            [](const Arguments& a, Environment&) { return MakeDoubleWeave(a[0].AsClip()); });
  table.Add("Weave", "c",
            [](const Arguments& a, Environment&) { return MakeWeave(a[0].AsClip()); });
  table.Add("WeaveRows", "ci", [](const Arguments& a, Environment&) {
    return MakeWeaveLines(a[0].AsClip(), a[1].AsInt(), true);
  });
  table.Add("WeaveColumns", "ci", [](const Arguments& a, Environment&) {
    return MakeWeaveLines(a[0].AsClip(), a[1].AsInt(), false);
  });
  // The optional arguments keep their positions when left out: b is a[1], c is a[2] and height is
  // a[3], as MakeBob reads them.
  table.Add("Bob", "c[b]f[c]f[height]i", MakeBob);
  table.Add("SwapFields", "c",
            [](const Arguments& a, Environment&) { return MakeSwapFields(a[0].AsClip()); });
  table.Add("Pulldown", "cii", [](const Arguments& a, Environment& env) {
    // Two frames of every five are kept: Pulldown(0, 2) picks frames 0, 2, 5, 7, 10 and so on,
    // which takes 60000/1001 frames a second down to 24000/1001. The result is then marked
    // frame-based.
    Value picked = env.Invoke("SelectEvery", {a[0], Value(5), a[1], a[2]});
    return SetParity(picked.AsClip(), false, false);
  });
}

}  // namespace avs
