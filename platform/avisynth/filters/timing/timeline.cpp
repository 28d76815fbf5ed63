// Frame selection and retiming: DeleteFrame, DuplicateFrame, FreezeFrame, Interleave,
// SelectRangeEvery, AssumeScaledFPS, AssumeSampleRate and AudioTrim.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

std::vector<int> IntList(const Value& array) {
  std::vector<int> out;
  for (const Value& v : array.AsArray())
    out.push_back(v.AsInt());
  return out;
}

// Frame n of the output is frame map[n] of the child; audio passes through.
class MappedFrames : public FilterClip {
 public:
  // The entries must be valid frame numbers of the child. The builders below ensure it by taking
  // them from a loop over its frames.
  MappedFrames(PClip child, std::vector<int> map)
      : FilterClip(std::move(child)), map_(std::move(map)) {
    // The map's size sets the new length, so each n within the clip has an entry and Frame can
    // index without a check.
    vi_.num_frames = static_cast<int>(map_.size());
  }

 protected:
  PVideoFrame Frame(int n) override { return child_->GetFrame(map_[n]); }

 private:
  std::vector<int> map_;
};

// Frame lists beyond this are refused rather than built.
constexpr int64_t kMaxMappedFrames = 1 << 24;

Value MakeDeleteFrame(const PClip& clip, std::vector<int> frames) {
  const VideoInfo& vi = VideoOf(clip, "DeleteFrame");
  if (vi.num_frames > kMaxMappedFrames)
    throw Error("DeleteFrame: the clip is too long");
  // Flags make the order and repetition of the list irrelevant: deleting 3, 1, 3 from five frames
  // leaves the map 0, 2, 4.
  std::vector<bool> gone(vi.num_frames, false);
  for (int f : frames) {
    // Numbers outside the clip are ignored. The test also protects the index.
    if (f >= 0 && f < vi.num_frames)
      gone[f] = true;
  }
  std::vector<int> map;
  for (int f = 0; f < vi.num_frames; ++f) {
    if (!gone[f])
      map.push_back(f);
  }
  return PClip(std::make_shared<MappedFrames>(clip, map));
}

Value MakeDuplicateFrame(const PClip& clip, std::vector<int> frames) {
  const VideoInfo& vi = VideoOf(clip, "DuplicateFrame");
  // Each listed number adds at most one frame, so this sum bounds the map before anything is
  // allocated. It is formed in 64 bits because the int sum could overflow.
  if (int64_t{vi.num_frames} + int64_t(frames.size()) > kMaxMappedFrames)
    throw Error("DuplicateFrame: the clip is too long");
  // Counts start at 1 for the frame itself, and each mention adds one: listing 2 twice in a clip
  // of four frames gives 0, 1, 2, 2, 2, 3.
  std::vector<int> copies(vi.num_frames, 1);
  for (int f : frames) {
    if (f >= 0 && f < vi.num_frames)
      ++copies[f];
  }
  std::vector<int> map;
  for (int f = 0; f < vi.num_frames; ++f)
    map.insert(map.end(), copies[f], f);
  return PClip(std::make_shared<MappedFrames>(clip, map));
}

// Frames first_ to last_, both included, are all answered with frame source_. If first_ is greater
// than last_, no frame is replaced.
class FreezeFrame : public FilterClip {
 public:
  FreezeFrame(PClip child, int first, int last, int source)
      : FilterClip(std::move(child)), first_(first), last_(last), source_(source) {}
  // The parity has to come from the same frame as the picture, or a frozen field would be reported
  // with the order of the frame it replaces.
  bool GetParity(int n) const override {
    return FilterClip::GetParity(n >= first_ && n <= last_ ? source_ : n);
  }

 protected:
  PVideoFrame Frame(int n) override {
    return child_->GetFrame(n >= first_ && n <= last_ ? source_ : n);
  }

 private:
  int first_, last_, source_;
};

// Frame j is frame j / k of clip j mod k. The length follows SelectEvery's rule: it ends with the
// last frame that a clip still has.
class Interleave : public FilterClip {
 public:
  // The base class is initialised before the members, so clips[0] is copied to it before the
  // vector is moved away.
  explicit Interleave(std::vector<PClip> clips) : FilterClip(clips[0]), clips_(std::move(clips)) {
    const int64_t k = static_cast<int64_t>(clips_.size());
    int64_t frames = 0;
    for (int64_t i = 0; i < k; ++i) {
      int n = clips_[i]->GetVideoInfo().num_frames;
      // The last frame of clip i, number n - 1, lands at (n - 1) * k + i, and the length is one
      // more. Two clips of 3 and 5 frames give 5 and 10, so the result has 10 frames. Empty clips
      // don't count.
      if (n > 0)
        frames = std::max(frames, (n - 1) * k + i + 1);
    }
    vi_.num_frames = static_cast<int>(std::min<int64_t>(frames, INT32_MAX));
    // k times as many frames are shown in the same time, so the rate grows by k: two clips at 25
    // fps play at 50 and the duration is kept.
    vi_.SetFps(uint64_t{vi_.fps_numerator} * k, vi_.fps_denominator);
  }

 protected:
  PVideoFrame Frame(int n) override {
    const int k = static_cast<int>(clips_.size());
    // With three clips, output frame 7 is frame 2 of clip 1.
    return clips_[n % k]->GetFrame(n / k);
  }

 private:
  std::vector<PClip> clips_;
};

Value MakeInterleave(const Arguments& a) {
  std::vector<PClip> clips = {a[0].AsClip()};
  for (const Value& v : a[1].AsArray())
    clips.push_back(v.AsClip());
  const VideoInfo& first = VideoOf(clips[0], "Interleave");
  // The size and pixel type must agree because the result announces the first clip's format for
  // all frames.
  for (const PClip& c : clips) {
    const VideoInfo& vi = VideoOf(c, "Interleave");
    if (vi.width != first.width || vi.height != first.height)
      throw Error("Interleave: videos must be of the same size.");
    if (vi.pixel_type != first.pixel_type)
      throw Error("Interleave: video formats don't match");
  }
  if (clips.size() == 1)
    return clips[0];
  return PClip(std::make_shared<Interleave>(clips));
}

// Keeps `length` frames out of every `every`, from `offset`; with `audio`, the audio of the kept
// ranges is joined so that it stays in step.
class SelectRangeEvery : public FilterClip {
 public:
  SelectRangeEvery(PClip child, int every, int length, int offset, bool audio)
      : FilterClip(std::move(child)),
        every_(every),
        length_(length),
        offset_(offset),
        audio_(audio) {
    // The frames left after the offset. An offset past the end leaves 0 and gives an empty clip,
    // not a negative length.
    const int64_t rest = std::max<int64_t>(0, int64_t{vi_.num_frames} - offset);
    // Whole periods give `length` frames each, and a started one gives what it has, up to
    // `length`. For 100 frames, every 30, length 8 and offset 5, rest is 95, so the length is 3 *
    // 8 + 5 = 29.
    vi_.num_frames =
        static_cast<int>((rest / every) * length + std::min<int64_t>(rest % every, length));
    if (audio_ && vi_.HasAudio()) {
      const VideoInfo& in = child_->GetVideoInfo();
      vi_.num_audio_samples = 0;
      // One entry is made per kept range, in output order. vi_.num_frames must already hold the
      // new length, while the positions in the source are worked out from the child's own info.
      for (int64_t start = 0; start < vi_.num_frames; start += length) {
        int64_t first = Source(start);
        int64_t count = std::min<int64_t>(length, vi_.num_frames - start);
        int64_t a = in.AudioSamplesFromFrames(first);
        int64_t b = std::min(in.AudioSamplesFromFrames(first + count), in.num_audio_samples);
        // The running total is the place where this range begins in the output. Both ends are
        // converted from frame numbers, so rounding doesn't build up over the ranges. Where the
        // audio ends before the video, the count drops to 0 and not below.
        ranges_.push_back({vi_.num_audio_samples, a, std::max<int64_t>(0, b - a)});
        vi_.num_audio_samples += ranges_.back().count;
      }
    }
  }

 protected:
  PVideoFrame Frame(int n) override { return child_->GetFrame(static_cast<int>(Source(n))); }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    if (!audio_) {
      child_->GetAudio(buffer, start, count);
      return;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const int bytes = vi_.BytesPerAudioSample();
    // Finds the first range that begins after `start`; the step back in the loop header then gives
    // the last one that begins at or before it. Among ranges with equal starts, where some are
    // empty, that is the last of them.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), start,
                               [](int64_t s, const Range& r) { return s < r.out_start; });
    for (--it; count > 0 && it != ranges_.end(); ++it) {
      // Not zero only when the read begins inside a range; later ranges are entered at their
      // start. With two ranges of 9600 samples, a read of 1000 at 9000 takes 600 from the first
      // and 400 from the second.
      int64_t skip = start - it->out_start;
      int64_t take = std::min(count, it->count - skip);
      if (take > 0) {
        child_->GetAudio(out, it->in_start + skip, take);
        out += take * bytes;
        start += take;
        count -= take;
      }
    }
    // What is asked for beyond the last range is filled with zero bytes, so the caller's buffer is
    // fully written.
    if (count > 0)
      std::memset(out, 0, count * bytes);
  }

 private:
  struct Range {
    int64_t out_start, in_start, count;
  };
  // The child frame for output frame i: the period it belongs to, then its place in the range.
  // With every 30, length 8 and offset 5, frame 10 is 5 + 30 + 2 = 37.
  int64_t Source(int64_t i) const { return offset_ + (i / length_) * every_ + i % length_; }

  int every_, length_, offset_;
  bool audio_;
  std::vector<Range> ranges_;
};

Value MakeSelectRangeEvery(const Arguments& a) {
  const PClip& clip = a[0].AsClip();
  VideoOf(clip, "SelectRangeEvery");
  const int every = a[1].IntOr(1500);
  if (every < 1)
    throw Error("SelectRangeEvery: every must be 1 or more");
  // A length above `every` would make neighbouring ranges overlap, and 0 would make Source divide
  // by zero. The check on `every` comes first because clamp needs its lower limit not to exceed
  // the upper.
  const int length = std::clamp(a[2].IntOr(50), 1, every);
  const int offset = std::max(0, a[3].IntOr(0));
  // Bounds the number of entries the constructor may store in its range list.
  if (int64_t{clip->GetVideoInfo().num_frames} / every > kMaxMappedFrames)
    throw Error("SelectRangeEvery: too many ranges");
  return PClip(std::make_shared<SelectRangeEvery>(clip, every, length, offset, a[4].BoolOr(true)));
}

Value MakeAssumeScaledFps(const Arguments& a, Environment& env) {
  const PClip& clip = a[0].AsClip();
  const VideoInfo& vi = VideoOf(clip, "AssumeScaledFPS");
  const int multiplier = a[1].IntOr(1), divisor = a[2].IntOr(1);
  if (multiplier <= 0 || divisor <= 0)
    throw Error("AssumeScaledFPS: multiplier and divisor must be greater than 0");
  uint64_t num = uint64_t{vi.fps_numerator} * multiplier;
  uint64_t den = uint64_t{vi.fps_denominator} * divisor;
  // Reducing first is exact and often enough: 30000/1001 times 1001/1000 becomes 30/1.
  const uint64_t g = Gcd(num, den);
  num /= g;
  den /= g;
  // If the reduced fraction still doesn't fit in ints, both parts are halved together, which keeps
  // the ratio approximately. Rounding up means neither part can reach 0.
  while (num > INT32_MAX || den > INT32_MAX) {
    num = (num + 1) / 2;
    den = (den + 1) / 2;
  }
  return env.Invoke("AssumeFPS", {a[0], Value(int(num)), Value(int(den))},
                    {{"sync_audio", Value(a[3].BoolOr(false))}});
}

// The samples stay as they are and just the stated rate changes, so both speed and pitch move:
// 48000 Hz audio declared as 96000 plays in half the time.
class AssumeSampleRate : public FilterClip {
 public:
  AssumeSampleRate(PClip child, int rate) : FilterClip(std::move(child)) { vi_.audio_rate = rate; }
};

// Audio samples [s, e), and with video the frames that cover them.
class AudioTrim : public FilterClip {
 public:
  AudioTrim(PClip child, int64_t s, int64_t e) : FilterClip(std::move(child)), first_sample_(s) {
    vi_.num_audio_samples = e - s;
    if (vi_.HasVideo()) {
      // Frames per sample, so that sample positions can be turned into frame positions.
      const double per_sample = double(vi_.fps_numerator) / vi_.fps_denominator / vi_.audio_rate;
      // The first frame is rounded down and the end up, so partly covered frames are kept. At 25
      // fps and 48000 Hz, samples 1000 to 5000 span 0.52 to 2.6 frames and keep frames 0, 1 and 2.
      int64_t f0 = static_cast<int64_t>(std::floor(s * per_sample));
      int64_t f1 = static_cast<int64_t>(std::ceil(e * per_sample)) - 1;
      f1 = std::min<int64_t>(f1, vi_.num_frames - 1);
      // Both limits read the child's frame count from vi_, so they have to come before it is
      // overwritten below.
      first_frame_ = static_cast<int>(std::min<int64_t>(f0, vi_.num_frames));
      // An empty audio range needs its own case: with s and e both in the middle of a frame, the
      // rounding above would still keep that frame.
      vi_.num_frames = e > s ? static_cast<int>(std::max<int64_t>(0, f1 - first_frame_ + 1)) : 0;
    }
  }

 protected:
  PVideoFrame Frame(int n) override { return child_->GetFrame(first_frame_ + n); }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    child_->GetAudio(buffer, first_sample_ + start, count);
  }

 private:
  int64_t first_sample_;
  int first_frame_ = 0;
};

// How MakeAudioTrim reads its second number; each registered signature of AudioTrim selects one
// form.
enum class AudioTrimForm { kEndOrDuration, kEnd, kLength };

Value MakeAudioTrim(const PClip& clip, double start, double second, AudioTrimForm form) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasAudio())
    throw Error("AudioTrim: the clip has no audio");
  const double rate = vi.audio_rate;
  const int64_t a = vi.num_audio_samples;
  // Seconds to the nearest sample, with halves rounded up.
  auto samples = [rate](double t) { return static_cast<int64_t>(std::floor(t * rate + 0.5)); };
  const int64_t s = std::clamp<int64_t>(samples(start), 0, a);
  int64_t e = 0;
  switch (form) {
    case AudioTrimForm::kEndOrDuration:
      // Positive is an end time, negative a duration and 0 the end of the clip. At 48000 Hz, a
      // start of 2 with 5 or with -3 ends at sample 240000 either way.
      e = second > 0 ? samples(second) : second < 0 ? s + samples(-second) : a;
      break;
    case AudioTrimForm::kEnd:
      // Zero is let through even when it lies before the start, because this form takes it as an
      // empty result.
      if (second != 0 && second < start)
        throw Error("AudioTrim: End must be >= Start");
      e = second == 0 ? s : samples(second);
      break;
    case AudioTrimForm::kLength:
      if (second < 0)
        throw Error("AudioTrim: Length must be >= 0");
      e = s + samples(second);
      break;
  }
  // Keeps e between s and the end of the audio, so the length can't be negative. In the first
  // form, an end before the start therefore gives an empty clip and no error.
  e = std::clamp(e, s, a);
  return PClip(std::make_shared<AudioTrim>(clip, s, e));
}

}  // namespace

void RegisterTimeline(FunctionTable& table) {
  table.Add("DeleteFrame", "ci+", [](const Arguments& a, Environment&) {
    return MakeDeleteFrame(a[0].AsClip(), IntList(a[1]));
  });
  table.Add("DuplicateFrame", "ci+", [](const Arguments& a, Environment&) {
    return MakeDuplicateFrame(a[0].AsClip(), IntList(a[1]));
  });
  table.Add("FreezeFrame", "ciii", [](const Arguments& a, Environment&) {
    VideoOf(a[0].AsClip(), "FreezeFrame");
    return PClip(
        std::make_shared<FreezeFrame>(a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), a[3].AsInt()));
  });
  table.Add("Interleave", "cc*",
            [](const Arguments& a, Environment&) { return MakeInterleave(a); });
  table.Add("SelectRangeEvery", "c[every]i[length]i[offset]i[audio]b",
            [](const Arguments& a, Environment&) { return MakeSelectRangeEvery(a); });
  table.Add("AssumeScaledFPS", "c[multiplier]i[divisor]i[sync_audio]b", MakeAssumeScaledFps);
  table.Add("AssumeSampleRate", "ci", [](const Arguments& a, Environment&) {
    if (a[1].AsInt() <= 0)
      throw Error("AssumeSampleRate: the sample rate must be greater than 0");
    // A clip without audio has no rate to change and is handed back untouched.
    if (!a[0].AsClip()->GetVideoInfo().HasAudio())
      return a[0];
    return Value(PClip(std::make_shared<AssumeSampleRate>(a[0].AsClip(), a[1].AsInt())));
  });
  table.Add("AudioTrim", "cff", [](const Arguments& a, Environment&) {
    return MakeAudioTrim(a[0].AsClip(), a[1].AsFloat(), a[2].AsFloat(),
                         AudioTrimForm::kEndOrDuration);
  });
  // An omitted end is read as 0, which in this form gives an empty clip, unlike the 0 of the
  // unnamed form above.
  table.Add("AudioTrim", "cf[end]f", [](const Arguments& a, Environment&) {
    return MakeAudioTrim(a[0].AsClip(), a[1].AsFloat(), a[2].FloatOr(0), AudioTrimForm::kEnd);
  });
  // An omitted length is 0 too, and the end then falls on the start.
  table.Add("AudioTrim", "cf[length]f", [](const Arguments& a, Environment&) {
    return MakeAudioTrim(a[0].AsClip(), a[1].AsFloat(), a[2].FloatOr(0), AudioTrimForm::kLength);
  });
}

}  // namespace avs
