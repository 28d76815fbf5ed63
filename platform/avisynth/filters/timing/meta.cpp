// Filters that call other filters: Animate and ApplyRange.
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

// A text that is equal for equal argument lists (clips by identity).
std::string KeyOf(const ValueArray& args) {
  // Each kind of value gets its own letter and a terminator, so neighbours can't run together: the
  // arguments 1 and 23 give "i1;i23;", while 12 and 3 give "i12;i3;". An int 1 and a float 1.0
  // also differ, as "i1;" and "f1;", which matters because a filter may treat them differently.
  std::string key;
  char buffer[64];
  for (const Value& v : args) {
    if (v.IsInt())
      std::snprintf(buffer, sizeof buffer, "i%d;", v.AsInt());
    else if (v.IsFloat())
      std::snprintf(buffer, sizeof buffer, "f%.17g;", v.AsFloat());
    else if (v.IsBool())
      std::snprintf(buffer, sizeof buffer, "b%d;", v.AsBool() ? 1 : 0);
    else if (v.IsClip())
      std::snprintf(buffer, sizeof buffer, "c%p;", static_cast<const void*>(v.AsClip().get()));
    else
      buffer[0] = 0;
    // For a string the buffer is empty here. The text is appended below instead, since it may be
    // longer than the buffer, with its length in front so that a ";" or a digit inside it can't be
    // taken for the next argument: "a;b" becomes "s3:a;b".
    key += buffer;
    if (v.IsString())
      key += "s" + std::to_string(v.AsString().size()) + ":" + v.AsString();
  }
  return key;
}

// Calls `filter(clip, args)`, or `filter(args)` without a clip; in that case, when nothing
// matches and `last` is a clip, `filter(last, args)`.
PClip CallFilter(Environment& env, const std::string& filter, const PClip& clip, const Value& last,
                 const ValueArray& args, const char* caller) {
  // The argument list is built as a copy, because the retry below changes it.
  ValueArray call;
  if (clip)
    call.push_back(Value(clip));
  call.insert(call.end(), args.begin(), args.end());
  Value result;
  try {
    result = env.Invoke(filter, call);
  } catch (const Error&) {
    // Any Error from the first call leads here. With an explicit clip, or with no clip in `last`,
    // there is nothing else to try and the original error goes on to the caller.
    if (clip || !last.IsClip())
      throw;
    // The arguments (3, 4) become (last, 3, 4). An error from this second call is the one the
    // caller sees.
    call.insert(call.begin(), last);
    result = env.Invoke(filter, call);
  }
  // A script function can return any kind of value, but both callers need something to read frames
  // from.
  if (!result.IsClip())
    throw Error(std::string(caller) + ": \"" + filter + "\" did not return a clip");
  return result.AsClip();
}

// Each frame is read from a clip that the filter returns for that frame's own arguments. ArgsAt
// blends the two argument lists for frame n, ClipFor turns them into a clip or finds it in the
// cache, and Frame reads frame n from it.
class Animate : public Clip {
 public:
  Animate(Environment& env, std::string filter, PClip clip, Value last, int start, int end,
          ValueArray from, ValueArray to)
      : env_(env),
        filter_(std::move(filter)),
        clip_(std::move(clip)),
        last_(std::move(last)),
        start_(start),
        end_(end),
        from_(std::move(from)),
        to_(std::move(to)) {
    // Its frames call the filter anew through the script's environment.
    env.RequireOrderedServing();
    // The filter is called once right away, so wrong arguments fail when the script is loaded and
    // not at the first frame. ClipFor uses the members above and the cache, so this has to stay in
    // the body, after they are all initialised.
    first_ = ClipFor(from_);
    vi_ = first_->GetVideoInfo();
  }
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  PVideoFrame Frame(int n) override {
    PClip c = ClipFor(ArgsAt(n));
    const VideoInfo& v = c->GetVideoInfo();
    // The format in vi_ was announced from the first clip. Arguments that change the size, such as
    // an animated width, would break that promise in mid-clip, so they are refused here.
    if (v.width != vi_.width || v.height != vi_.height || v.pixel_type != vi_.pixel_type)
      throw Error("Animate: the filter gives another size or pixel type at frame " +
                  std::to_string(n));
    return c->GetFrame(n);
  }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    // Sound isn't animated: the whole track comes from the clip made with the starting arguments.
    first_->GetAudio(buffer, start, count);
  }

 private:
  ValueArray ArgsAt(int n) const {
    // The ends return the lists untouched, so the given values are hit exactly. When start_ equals
    // end_, these two tests catch every n and the division below is not reached.
    if (n <= start_)
      return from_;
    if (n >= end_)
      return to_;
    // With start_ 10 and end_ 20, frame 15 gives t = 0.5.
    const double t = double(n - start_) / (end_ - start_);
    ValueArray args = from_;
    for (size_t i = 0; i < args.size(); ++i) {
      // Two ints stay an int, since a filter may not accept a float in that place. From 0 to 5 at
      // t = 0.5 the step 2.5 is rounded to 3.
      if (from_[i].IsInt() && to_[i].IsInt()) {
        args[i] = Value(from_[i].AsInt() +
                        static_cast<int>(std::lround((to_[i].AsInt() - from_[i].AsInt()) * t)));
      } else if (from_[i].IsNumber()) {
        // An int paired with a float is blended as a float: 1 to 2.0 at t = 0.25 gives 1.25.
        // MakeAnimate has checked that the partner is a number too.
        args[i] = Value(from_[i].AsFloat() + (to_[i].AsFloat() - from_[i].AsFloat()) * t);
      }
    }
    // Strings, bools and clips keep their value from from_, which MakeAnimate has found equal to
    // the one in to_.
    return args;
  }

  PClip ClipFor(const ValueArray& args) {
    // Frames outside the range, and frames whose ints round to the same values, give the same key
    // and share one clip, so the filter isn't called again for them.
    const std::string key = KeyOf(args);
    auto it = cache_.find(key);
    if (it != cache_.end())
      return it->second;
    PClip c = CallFilter(env_, filter_, clip_, last_, args, "Animate");
    // Frames are mostly read in order: a few recent argument sets are enough to keep.
    if (cache_.size() >= kCacheSize)
      cache_.clear();
    // Clearing the full cache is harmless to clips in use: `c` here and first_ hold their own
    // references.
    cache_.emplace(key, c);
    return c;
  }

  static constexpr size_t kCacheSize = 64;

  // Held by reference and used at each cache miss, so the environment must outlive this clip.
  Environment& env_;
  std::string filter_;
  PClip clip_;
  // The value that `last` had when Animate was called. Later assignments in the script must not
  // change which clip the frames come from.
  Value last_;
  int start_, end_;
  ValueArray from_, to_;
  PClip first_;
  VideoInfo vi_;
  std::map<std::string, PClip> cache_;
};

Value MakeAnimate(Environment& env, const PClip& clip, int start, int end,
                  const std::string& filter, const ValueArray& args) {
  if (args.size() % 2 != 0)
    throw Error("Animate: Must have two argument lists of the same length!");
  if (start > end)
    throw Error("Animate: the start frame must not be after the end frame");
  const size_t half = args.size() / 2;
  // The arguments (1, 2, 3, 4) become from = (1, 2) and to = (3, 4).
  ValueArray from(args.begin(), args.begin() + half), to(args.begin() + half, args.end());
  for (size_t i = 0; i < half; ++i) {
    const Value &a = from[i], &b = to[i];
    // An int may face a float, so 1 and 2.5 are a valid pair. Otherwise the types must agree,
    // which lets the checks below read b as the type found in a.
    const bool numbers = a.IsNumber() && b.IsNumber();
    if (!numbers && a.GetType() != b.GetType())
      throw Error("Animate: Two argument lists of the same length must have matching types!");
    if (a.IsString() && a.AsString() != b.AsString())
      throw Error("Animate: String arguments must be identical!");
    if (a.IsBool() && a.AsBool() != b.AsBool())
      throw Error("Animate: Boolean arguments must be identical!");
    if (a.IsClip() && a.AsClip() != b.AsClip())
      throw Error("Animate: Clip arguments must be identical!");
    // CallFilter already puts the clip in front of the arguments, so the filter would get it
    // twice.
    if (clip && a.IsClip() && a.AsClip() == clip)
      throw Error("Animate: the clip must not be repeated in the argument lists");
  }
  return PClip(
      std::make_shared<Animate>(env, filter, clip, env.GetVar("last"), start, end, from, to));
}

// Frames start..end, and their audio, from the filtered clip; the rest from the input.
class ApplyRange : public FilterClip {
 public:
  ApplyRange(PClip child, PClip filtered, int start, int end)
      : FilterClip(std::move(child)), filtered_(std::move(filtered)), start_(start), end_(end) {
    // The audio range is [audio_start_, audio_end_). The last frame is included, hence the + 1,
    // done in 64 bits so that the largest int can't overflow. At 25 fps and 48000 Hz, frames 10 to
    // 19 cover samples 19200 up to 38400.
    audio_start_ = vi_.AudioSamplesFromFrames(start);
    audio_end_ = vi_.AudioSamplesFromFrames(int64_t{end} + 1);
  }

 protected:
  PVideoFrame Frame(int n) override {
    return (n >= start_ && n <= end_ ? filtered_ : child_)->GetFrame(n);
  }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    const int bytes = vi_.BytesPerAudioSample();
    // Upper ends of the three pieces: input, filtered, input again. The last one is open, so a
    // read past the range has a piece to fall in.
    const int64_t bounds[] = {audio_start_, audio_end_, INT64_MAX};
    for (int piece = 0; piece < 3 && count > 0; ++piece) {
      // With bounds 19200 and 38400, a read of 1000 samples at 19000 takes 200 from the input and
      // then 800 from the filtered clip. A piece that ends at or before `start` gives no positive
      // amount and is skipped.
      const int64_t take = std::min(count, bounds[piece] - start);
      if (take <= 0)
        continue;
      (piece == 1 ? filtered_ : child_)->GetAudio(out, start, take);
      out += take * bytes;
      start += take;
      count -= take;
    }
  }

 private:
  PClip filtered_;
  int start_, end_;
  int64_t audio_start_ = 0, audio_end_ = 0;
};

Value MakeApplyRange(Environment& env, const PClip& clip, int start, int end,
                     const std::string& filter, const ValueArray& args) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error("ApplyRange: the clip has no video");
  if (start > end)
    throw Error("ApplyRange: the start frame must not be after the end frame");
  for (const Value& v : args) {
    if (v.IsClip())
      throw Error("ApplyRange: Filter arguments cannot contain a clip!");
  }
  // The empty Value stands for "no last": the clip is given explicitly, so CallFilter makes a
  // single attempt.
  PClip filtered = CallFilter(env, filter, clip, Value(), args, "ApplyRange");
  const VideoInfo& fv = filtered->GetVideoInfo();
  if (fv.width != vi.width || fv.height != vi.height || fv.pixel_type != vi.pixel_type)
    throw Error("ApplyRange: Filtered and unfiltered video frame sizes must match");
  return PClip(std::make_shared<ApplyRange>(clip, filtered, start, end));
}

}  // namespace

void RegisterMeta(FunctionTable& table) {
  table.Add("Animate", "ciis.*", [](const Arguments& a, Environment& env) {
    return MakeAnimate(env, a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), a[3].AsString(),
                       a[4].AsArray());
  });
  // Without a leading clip, the null pointer makes CallFilter try the plain arguments first and
  // then put `last` in front of them.
  table.Add("Animate", "iis.*", [](const Arguments& a, Environment& env) {
    return MakeAnimate(env, nullptr, a[0].AsInt(), a[1].AsInt(), a[2].AsString(), a[3].AsArray());
  });
  table.Add("ApplyRange", "ciis.*", [](const Arguments& a, Environment& env) {
    return MakeApplyRange(env, a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), a[3].AsString(),
                          a[4].AsArray());
  });
}

}  // namespace avs
