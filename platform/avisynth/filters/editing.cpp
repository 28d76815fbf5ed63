// Editing: Trim, the splices, SelectEvery and its shorthands, AudioDub, KillAudio, KillVideo,
// Reverse and Loop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/audio_convert.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/filters/splice.h"

namespace avs {

namespace {

// A window onto the child: frame 0 here is frame first_ there, and sample 0 is the sample at which
// that frame begins. The constructor takes an inclusive last frame, so last = first - 1 makes a
// clip of no frames. audio_end is counted in the child's samples and may lie past the end of its
// audio, which is how padding is asked for.
class Trim : public FilterClip {
 public:
  Trim(PClip child, int first, int last, int64_t audio_end) : FilterClip(std::move(child)) {
    const VideoInfo& in = child_->GetVideoInfo();
    first_ = first;
    vi_.num_frames = last - first + 1;
    audio_start_ = in.AudioSamplesFromFrames(first);
    // Audio shorter than the video can end before the first kept frame; the length is then 0
    // instead of negative.
    if (vi_.HasAudio())
      vi_.num_audio_samples = std::max<int64_t>(0, audio_end - audio_start_);
  }

 protected:
  PVideoFrame Frame(int n) override { return child_->GetFrame(first_ + n); }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    child_->GetAudio(buffer, audio_start_ + start, count);
  }

 private:
  int first_ = 0;
  int64_t audio_start_ = 0;
};

// How the second number of Trim is read: as a last frame, where 0 and negative values have
// meanings of their own, as a count of frames, or as a plain inclusive end.
enum class TrimForm { kLastFrame, kLength, kEnd };

Value MakeTrim(const PClip& clip, int first, int second, TrimForm form, bool pad) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error("Trim: Cannot trim if there is no video.");
  const int n = vi.num_frames;
  // The inner max keeps the range valid for a clip of no frames, where f becomes 0.
  const int f = std::clamp(first, 0, std::max(n - 1, 0));
  int last = 0;
  switch (form) {
    case TrimForm::kLastFrame:
      // With 100 frames and f = 10, second = 0 gives 99, second = -5 gives 14 (five frames, 10 to
      // 14), and second = 5 is raised to 10, which leaves one frame. The arithmetic is in 64 bits
      // because negating the lowest int would overflow.
      last = static_cast<int>(std::clamp<int64_t>(second == 0  ? n - 1
                                                  : second < 0 ? int64_t{f} - second - 1
                                                               : second,
                                                  f, std::max(n - 1, f)));
      break;
    case TrimForm::kLength:
      if (second < 0)
        throw Error("Trim: Length must be >= 0");
      // A length of 5 from frame 10 ends at 14. A length of 0 ends at f - 1, which gives an empty
      // clip and not an error.
      last = static_cast<int>(std::min<int64_t>(int64_t{f} + second - 1, n - 1));
      break;
    case TrimForm::kEnd:
      // The comparison uses the clamped start, so a negative first counts as 0 here.
      if (second < f)
        throw Error("Trim: End must be >= Start");
      last = std::min(second, n - 1);
      break;
  }
  // The clamp in the kLastFrame case cannot go below f and would report one frame for an empty
  // clip. Setting last to f - 1 brings the count back to 0.
  if (n == 0)
    last = f - 1;
  // This is the first sample after the last kept frame, hence the + 1.
  int64_t audio_end = vi.AudioSamplesFromFrames(int64_t{last} + 1);
  // With pad, the audio is made to end with the last frame, whether that cuts it or extends it.
  // Without pad it never reaches past the clip's own samples, and a second number of 0 keeps all
  // the remaining audio, including any that outlasts the video.
  if (!pad) {
    audio_end = form == TrimForm::kLastFrame && second == 0
                    ? vi.num_audio_samples
                    : std::min(audio_end, vi.num_audio_samples);
  }
  return PClip(std::make_shared<Trim>(clip, f, last, audio_end));
}

// A chain `a + (b + (c + ...))` nests one splicer in the next. Frames and audio are found through
// a flat list of the chain's pieces, built on first use, and the chain is freed in a loop, so
// that chains of many thousands of clips need no deep recursion.
class Splicer : public Clip {
 public:
  Splicer(PClip a, PClip b, bool aligned) : a_(std::move(a)), b_(std::move(b)) {
    const VideoInfo& va = a_->GetVideoInfo();
    const VideoInfo& vb = b_->GetVideoInfo();
    vi_ = va;
    // The sum is formed in 64 bits so that two long clips cannot overflow before the count is
    // checked.
    vi_.num_frames = CheckedFrameCount(int64_t{va.num_frames} + vb.num_frames, "Splice");
    // split_ is the sample at which b's audio begins. Aligned, that is where a's video ends: 100
    // frames at 25 fps and 48000 Hz put it at 192000, even if a's audio is longer or shorter.
    // Unaligned, b follows a's last sample directly, so a difference in length shifts b's sound
    // against its picture.
    split_ =
        aligned && va.HasVideo() ? va.AudioSamplesFromFrames(va.num_frames) : va.num_audio_samples;
    if (vi_.HasAudio())
      vi_.num_audio_samples = split_ + vb.num_audio_samples;
  }
  ~Splicer() override {
    ReleaseInput(a_);
    ReleaseInput(b_);
  }
  Splicer(const Splicer&) = delete;
  Splicer& operator=(const Splicer&) = delete;
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  PVideoFrame Frame(int n) override {
    const std::vector<Piece>& pieces = Pieces();
    // The search starts at the second piece, so stepping back one always lands on a valid piece.
    // Where pieces share a start because one has no frames, the last of them is chosen: with
    // starts 0, 10, 10 and 30, frame 10 is frame 0 of the third piece.
    auto after = std::upper_bound(pieces.begin() + 1, pieces.end(), n,
                                  [](int f, const Piece& p) { return f < p.first_frame; });
    const Piece& piece = *(after - 1);
    return piece.clip->GetFrame(n - piece.first_frame);
  }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const std::vector<Piece>& pieces = Pieces();
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t bytes = vi_.BytesPerAudioSample();
    // The first piece takes everything before the second, the last everything after its start.
    for (size_t i = 0; i < pieces.size() && count > 0; ++i) {
      // A request may cross several pieces. With starts 0 and 1000, 300 samples from 900 are read
      // as 100 from the first piece at 900, then 200 from the second at 0. A piece that ends
      // before start gets length 0 and is passed over.
      int64_t end = i + 1 < pieces.size() ? pieces[i + 1].first_sample : INT64_MAX;
      int64_t length = std::clamp<int64_t>(end - start, 0, count);
      if (length > 0) {
        pieces[i].clip->GetAudio(out, start - pieces[i].first_sample, length);
        out += length * bytes;
        start += length;
        count -= length;
      }
    }
  }

 private:
  // The clip pointer does not own its clip. It stays valid because the a_ and b_ of the chain hold
  // the clips for as long as this splicer lives.
  struct Piece {
    Clip* clip;
    int first_frame;
    int64_t first_sample;
  };

  // Walks down the b_ side and notes where each a_ starts; the b_ that is no splicer ends the
  // list, so there are at least two pieces. Clips of 10, 20 and 5 frames joined as a + (b + c)
  // start at 0, 10 and 30. call_once lets several threads ask for the first frame at the same
  // time, and the list is not changed afterwards.
  const std::vector<Piece>& Pieces() {
    std::call_once(pieces_built_, [this] {
      int frame = 0;
      int64_t sample = 0;
      for (Splicer* s = this;;) {
        pieces_.push_back(Piece{s->a_.get(), frame, sample});
        frame += s->a_->GetVideoInfo().num_frames;
        // The next piece starts at split_, not after a_'s own sample count, as the two differ in
        // an aligned splice.
        sample += s->split_;
        auto* next = dynamic_cast<Splicer*>(s->b_.get());
        if (next == nullptr) {
          pieces_.push_back(Piece{s->b_.get(), frame, sample});
          break;
        }
        s = next;
      }
    });
    return pieces_;
  }

  PClip a_;
  PClip b_;
  VideoInfo vi_;
  int64_t split_ = 0;
  std::once_flag pieces_built_;
  std::vector<Piece> pieces_;
};

// Output frames come in groups of k, the number of offsets: frame n is child frame (n / k) * step
// + offsets[n % k]. Step 5 with offsets 0 and 3 yields 0, 3, 5, 8 and so on. Both divisors rely on
// MakeSelectEvery, which refuses a step below 1 and fills in an empty list of offsets.
class SelectEvery : public FilterClip {
 public:
  SelectEvery(PClip child, int step, std::vector<int> offsets)
      : FilterClip(std::move(child)), step_(step), offsets_(std::move(offsets)) {
    const int n = vi_.num_frames;
    const int k = static_cast<int>(offsets_.size());
    int64_t frames = 0;
    for (int i = 0; i < k && n > 0; ++i) {
      int64_t count = (int64_t{n} - 1 - offsets_[i]) / step + 1;
      // The count-th use of offset i is output frame (count - 1) * k + i, and the clip runs to the
      // furthest such frame. For 10 frames, step 5 and offsets 0 and 3, both offsets are used
      // twice, giving 3 and 4, so the clip has 4 frames.
      if (count > 0)
        frames = std::max(frames, (count - 1) * k + i + 1);
    }
    vi_.num_frames = static_cast<int>(std::min<int64_t>(frames, INT32_MAX));
    // k frames now fill the time of step frames, so the rate is scaled by k / step and the playing
    // time stays about the same.
    vi_.SetFps(uint64_t{vi_.fps_numerator} * k, uint64_t{vi_.fps_denominator} * step);
  }

 protected:
  PVideoFrame Frame(int n) override {
    const int k = static_cast<int>(offsets_.size());
    int64_t source = int64_t{n / k} * step_ + offsets_[n % k];
    // A negative offset can point before the clip in the first groups; offset -1 gives frame 0
    // there.
    return child_->GetFrame(static_cast<int>(std::clamp<int64_t>(source, 0, INT32_MAX)));
  }

 private:
  int step_;
  std::vector<int> offsets_;
};

Value MakeSelectEvery(const PClip& clip, int step, std::vector<int> offsets) {
  if (step <= 0)
    throw Error("SelectEvery: step_size must be greater than 0.");
  // Without offsets, the first frame of each group is taken.
  if (offsets.empty())
    offsets.push_back(0);
  if (!clip->GetVideoInfo().HasVideo())
    throw Error("SelectEvery: the clip has no video.");
  return PClip(std::make_shared<SelectEvery>(clip, step, std::move(offsets)));
}

// Starts from the video clip's properties and replaces the four audio fields with those of the
// other clip. The audio keeps its own length, which need not match the video's.
class AudioDub : public Clip {
 public:
  AudioDub(PClip video, PClip audio) : video_(std::move(video)), audio_(std::move(audio)) {
    vi_ = video_->GetVideoInfo();
    const VideoInfo& va = audio_->GetVideoInfo();
    vi_.audio_rate = va.audio_rate;
    vi_.channels = va.channels;
    vi_.sample_type = va.sample_type;
    vi_.num_audio_samples = va.num_audio_samples;
  }
  ~AudioDub() override {
    ReleaseInput(video_);
    ReleaseInput(audio_);
  }
  AudioDub(const AudioDub&) = delete;
  AudioDub& operator=(const AudioDub&) = delete;
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  PVideoFrame Frame(int n) override { return video_->GetFrame(n); }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    audio_->GetAudio(buffer, start, count);
  }

 private:
  PClip video_;
  PClip audio_;
  VideoInfo vi_;
};

Value MakeAudioDub(PClip video, PClip audio) {
  // The clips may come in either order. If both have both tracks nothing is swapped: the picture
  // is the first clip's and the sound the second's. The check after the swap fails when neither
  // order works.
  if (!video->GetVideoInfo().HasVideo() || !audio->GetVideoInfo().HasAudio()) {
    std::swap(video, audio);
  }
  if (!video->GetVideoInfo().HasVideo() || !audio->GetVideoInfo().HasAudio()) {
    throw Error("AudioDub: need an audio and a video track");
  }
  return PClip(std::make_shared<AudioDub>(std::move(video), std::move(audio)));
}

// Removes a track from the reported properties alone; the child itself stays as it is.
class KillTrack : public FilterClip {
 public:
  KillTrack(PClip child, bool video) : FilterClip(std::move(child)) {
    if (video) {
      vi_.RemoveVideo();
    } else {
      vi_.RemoveAudio();
    }
  }
};

class Reverse : public FilterClip {
 public:
  explicit Reverse(PClip child) : FilterClip(std::move(child)) {}
  // Parity has to follow the same mirrored frame number as Frame, or the fields would be described
  // by those of another picture.
  bool GetParity(int n) const override {
    return FilterClip::GetParity(vi_.num_frames - 1 - std::clamp(n, 0, vi_.num_frames - 1));
  }

 protected:
  PVideoFrame Frame(int n) override { return child_->GetFrame(vi_.num_frames - 1 - n); }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const int bytes = vi_.BytesPerAudioSample();
    // Output samples start to start + count are the child's block that ends start samples before
    // its end. Of 100 samples, 20 from position 10 are the child's 70 to 89, which are then turned
    // round in place so that 89 comes first.
    child_->GetAudio(buffer, vi_.num_audio_samples - start - count, count);
    auto* p = static_cast<uint8_t*>(buffer);
    // The swap moves whole samples with all their channels; reversing single bytes would garble
    // the values and exchange the channels.
    std::vector<uint8_t> tmp(bytes);
    for (int64_t i = 0, j = count - 1; i < j; ++i, --j) {
      std::memcpy(tmp.data(), p + i * bytes, bytes);
      std::memcpy(p + i * bytes, p + j * bytes, bytes);
      std::memcpy(p + j * bytes, tmp.data(), bytes);
    }
  }
};

// The clip has three parts: what lies before start_, the section of length_ frames played times_
// times in all, and the rest. So times = 1 changes nothing and times = 0 cuts the section out.
// Audio follows the same plan in samples.
class Loop : public FilterClip {
 public:
  // times < 0 loops until the clip holds kEndlessFrames frames.
  Loop(PClip child, int times, int start, int end) : FilterClip(std::move(child)) {
    const VideoInfo& in = child_->GetVideoInfo();
    start_ = start;
    length_ = end - start + 1;
    audio_start_ = in.AudioSamplesFromFrames(start);
    audio_length_ = in.AudioSamplesFromFrames(length_);
    int64_t frames = times < 0 ? kEndlessFrames : in.num_frames + int64_t{times - 1} * length_;
    // The quotient is rounded down, and the 2 makes up for that and for the play already in the
    // clip. A clip of 100 frames looped whole gets 99999 + 2 = 100001 plays, enough to fill the
    // 10000000 frames.
    times_ = times < 0 ? (kEndlessFrames - in.num_frames) / length_ + 2 : times;
    vi_.num_frames = static_cast<int>(std::clamp<int64_t>(frames, 0, INT32_MAX));
    if (vi_.HasAudio()) {
      // The product is formed in 128 bits, so it cannot overflow before it is compared with the
      // limit.
      const __int128 samples =
          in.num_audio_samples + static_cast<__int128>(times_ - 1) * audio_length_;
      // A margin, so that the loop's end and every position within it stay countable.
      if (samples > INT64_MAX / 4)
        throw Error("Loop: the looped audio would have more than " + std::to_string(INT64_MAX / 4) +
                    " samples.");
      vi_.num_audio_samples = static_cast<int64_t>(samples);
    }
  }

 protected:
  PVideoFrame Frame(int n) override {
    // With 100 frames and section 10 to 19 played three times, end is 40. Frame 25 is the child's
    // 10 + 15 % 10 = 15, and frame 40 is its 40 - 20 = 20, the first after the section.
    int64_t end = start_ + times_ * length_;
    if (n < start_)
      return child_->GetFrame(n);
    if (n < end)
      return child_->GetFrame(start_ + static_cast<int>((n - start_) % length_));
    return child_->GetFrame(static_cast<int>(n - (times_ - 1) * length_));
  }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const int bytes = vi_.BytesPerAudioSample();
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t loop_end = audio_start_ + times_ * audio_length_;
    while (count > 0) {
      int64_t source;
      int64_t run;
      if (start < audio_start_) {
        source = start;
        run = audio_start_ - start;
      } else if (start < loop_end && audio_length_ > 0) {
        // Reads stop at the end of the section and wrap to its start. With a section of 500
        // samples at 1000, a request at 1900 reads 100 samples from 1400, then goes on from 1000.
        // The test for a length above 0 guards this division.
        int64_t within = (start - audio_start_) % audio_length_;
        source = audio_start_ + within;
        run = audio_length_ - within;
      } else {
        source = start - (times_ - 1) * audio_length_;
        run = count;
      }
      run = std::min(run, count);
      child_->GetAudio(out, source, run);
      out += run * bytes;
      start += run;
      count -= run;
    }
  }

 private:
  static constexpr int64_t kEndlessFrames = 10000000;
  int start_ = 0;
  // At least 1, since MakeLoop keeps end at or after start; Frame divides by it.
  int length_ = 1;
  // 64 bits wide so that times_ * length_ is not computed as an int.
  int64_t times_ = 1;
  int64_t audio_start_ = 0;
  int64_t audio_length_ = 0;
};

Value MakeLoop(const PClip& clip, int times, const Value& start_arg, const Value& end_arg) {
  const VideoInfo& vi = clip->GetVideoInfo();
  // Returning early also keeps the clamps below from getting an upper bound of -1.
  if (!vi.HasVideo() || vi.num_frames == 0)
    return clip;
  const int n = vi.num_frames;
  int start = std::clamp(start_arg.IntOr(0), 0, n - 1);
  // An end before the start is raised to it, so the section has at least one frame: start 10 with
  // end 5 repeats frame 10.
  int end = std::clamp(end_arg.IntOr(n - 1), start, n - 1);
  return PClip(std::make_shared<Loop>(clip, times, start, end));
}

// Joins from left to right, so the result takes its frame rate and other video properties from the
// first clip.
Value SpliceAll(const Arguments& args, bool aligned) {
  PClip result = args[0].AsClip();
  for (const Value& v : args[1].AsArray())
    result = Splice(result, v.AsClip(), aligned);
  return result;
}

std::vector<int> Ints(const Value& array) {
  std::vector<int> out;
  for (const Value& v : array.AsArray())
    out.push_back(v.AsInt());
  return out;
}

}  // namespace

// Splicer reports the first clip's properties for the whole result, so anything that would make
// them untrue of the second is refused or converted here first.
PClip Splice(const PClip& first, const PClip& second, bool aligned) {
  const VideoInfo& a = first->GetVideoInfo();
  const VideoInfo& b = second->GetVideoInfo();
  if (a.HasVideo() != b.HasVideo()) {
    throw Error("Splice: one clip has video and the other doesn't (not allowed)");
  }
  if (a.HasVideo()) {
    if (a.width != b.width || a.height != b.height)
      throw Error("Splice: Frame sizes don't match");
    if (a.pixel_type != b.pixel_type)
      throw Error("Splice: Video formats don't match");
    // The rates are compared as fractions worked out, so equal rates written differently pass,
    // while 30000/1001 and 29.97 differ by about 0.00003 and are refused.
    if (std::fabs(a.Fps() - b.Fps()) > 1e-6)
      throw Error("Splice: Video framerate doesn't match");
  }
  if (a.HasAudio() != b.HasAudio()) {
    throw Error("Splice: one clip has audio and the other doesn't (not allowed)");
  }
  PClip x = first;
  PClip y = second;
  if (a.HasAudio()) {
    if (a.channels != b.channels)
      throw Error("Splice: The number of audio channels doesn't match");
    if (a.audio_rate != b.audio_rate) {
      throw Error(
          "Splice: The audio of the two clips have different samplerates! Use "
          "SSRC()/ResampleAudio()");
    }
    // Both sides go to float, even if one has that type already, because the joined audio is read
    // with a single sample size.
    if (a.sample_type != b.sample_type) {
      x = ConvertAudio(x, SampleType::kFloat);
      y = ConvertAudio(y, SampleType::kFloat);
    }
  }
  return std::make_shared<Splicer>(x, y, aligned);
}

void RegisterEditing(FunctionTable& table) {
  // Three forms share the name Trim and differ in their parameter lists: a plain second number, a
  // named length or a named end.
  table.Add("Trim", "cii[pad]b", [](const Arguments& a, Environment&) {
    return MakeTrim(a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), TrimForm::kLastFrame,
                    a[3].BoolOr(true));
  });
  table.Add("Trim", "ci[length]i[pad]b", [](const Arguments& a, Environment& env) {
    // The named number is optional in the signature but needed here, so a Trim with just a start
    // is an error.
    if (a[2].IsVoid())
      env.ThrowError("Script error: Invalid arguments to function 'Trim'.");
    return MakeTrim(a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), TrimForm::kLength,
                    a[3].BoolOr(true));
  });
  table.Add("Trim", "ci[end]i[pad]b", [](const Arguments& a, Environment& env) {
    if (a[2].IsVoid())
      env.ThrowError("Script error: Invalid arguments to function 'Trim'.");
    return MakeTrim(a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), TrimForm::kEnd, a[3].BoolOr(true));
  });
  table.Add("UnalignedSplice", "cc+",
            [](const Arguments& a, Environment&) { return SpliceAll(a, false); });
  table.Add("AlignedSplice", "cc+",
            [](const Arguments& a, Environment&) { return SpliceAll(a, true); });
  // The offsets may be left out; the empty array then becomes the single offset 0.
  table.Add("SelectEvery", "cii*", [](const Arguments& a, Environment&) {
    return MakeSelectEvery(a[0].AsClip(), a[1].AsInt(), Ints(a[2]));
  });
  table.Add("SelectEven", "c", [](const Arguments& a, Environment&) {
    return MakeSelectEvery(a[0].AsClip(), 2, {0});
  });
  table.Add("SelectOdd", "c", [](const Arguments& a, Environment&) {
    return MakeSelectEvery(a[0].AsClip(), 2, {1});
  });
  table.Add("AudioDub", "cc", [](const Arguments& a, Environment&) {
    return MakeAudioDub(a[0].AsClip(), a[1].AsClip());
  });
  table.Add("KillAudio", "c", [](const Arguments& a, Environment&) {
    return Value(std::make_shared<KillTrack>(a[0].AsClip(), false));
  });
  table.Add("KillVideo", "c", [](const Arguments& a, Environment&) {
    return Value(std::make_shared<KillTrack>(a[0].AsClip(), true));
  });
  table.Add("Reverse", "c", [](const Arguments& a, Environment&) {
    return Value(std::make_shared<Reverse>(a[0].AsClip()));
  });
  // Without times the loop is endless. start and end are handed over unread because their defaults
  // depend on the clip's length.
  table.Add("Loop", "c[times]i[start]i[end]i", [](const Arguments& a, Environment&) {
    return MakeLoop(a[0].AsClip(), a[1].IntOr(-1), a[2], a[3]);
  });
}

}  // namespace avs
