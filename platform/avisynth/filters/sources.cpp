// The source functions: AVISource and its aliases, WAVSource, the FFMS2 and L-SMASH style
// sources and DirectShowSource, all reading through FFmpeg.
#include <strings.h>

#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/media_source.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/filters/splice.h"

namespace avs {

namespace {

using Rule = StreamChoice::Rule;

// strcasecmp returns 0 for equal strings, so the names a script writes match in any letter case:
// "auto" and "Auto" both count as "AUTO".
bool Same(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// Runs a source's body, putting the function's name before a source error's message.
template <class F>
Value Sourced(const char* name, F&& body) {
  try {
    return body();
  } catch (const Error& e) {
    // Errors of other kinds go on unchanged through the bare throw, which also keeps their own
    // type.
    if (e.Kind() != ErrorKind::kSource)
      throw;
    // What leaves here is a plain Error, so a MissingTrack loses its type; code that wants to tell
    // a missing track from an unreadable file has to catch it inside the body.
    throw Error(std::string(name) + ": " + e.what(), ErrorKind::kSource);
  }
}

PClip Open(const MediaSourceOptions& options) {
  return std::make_shared<MediaSource>(options);
}

// AVISource's pixel_type: "" or "FULL" keeps the decoder's format, "AUTO" keeps it among
// YV12, YUY2, RGB32 and RGB24, and a format name forces that format.
PClip ApplyAviPixelType(const std::string& name, MediaSourceOptions options, const char* function) {
  // A leading '+' is dropped: "+YV12" is read as "YV12", and a lone "+" behaves like an empty
  // name.
  std::string wanted = !name.empty() && name[0] == '+' ? name.substr(1) : name;
  if (wanted.empty() || Same(wanted, "FULL"))
    return Open(options);
  if (Same(wanted, "AUTO")) {
    // AUTO has to open the file once to learn the decoder's format, and opens it a second time
    // below only when that format is not one to keep.
    PClip clip = Open(options);
    PixelType type = clip->GetVideoInfo().pixel_type;
    if (!clip->GetVideoInfo().HasVideo() || type == PixelType::kYV12 || type == PixelType::kYUY2 ||
        IsRGB(type)) {
      return clip;
    }
    // The two steps together send YV16 to YUY2, which has the same 4:2:2 chroma, YV24 and Y8 to
    // YV12, and whatever else was not kept above, such as YV411, to RGB32. The second test
    // overrides the first, so their order matters.
    options.pixel_type = type == PixelType::kYV16 ? PixelType::kYUY2 : PixelType::kRGB32;
    if (type == PixelType::kYV24 || type == PixelType::kY8)
      options.pixel_type = PixelType::kYV12;
    return Open(options);
  }
  // The options were passed by value, so writing the parsed format into them leaves the caller's
  // copy alone.
  if (!ParsePixelType(wanted, &options.pixel_type)) {
    throw Error(std::string(function) +
                ": requested format must be one of YV24, YV16, YV12, YV411, YUY2, Y8, RGB32, "
                "RGB24, AUTO or FULL");
  }
  return Open(options);
}

// "XVID" as the little-endian number a FourCC is stored as; 0 for "".
uint32_t ParseFourCC(const std::string& text, const char* function) {
  if (text.empty())
    return 0;
  if (text.size() != 4)
    throw Error(std::string(function) + ": fourCC must be four characters.");
  // The first character lands in the lowest byte, so "XVID" gives 0x44495658. The casts to uint8_t
  // stop a character above 127 from sign-extending over the other bytes, and the last one is
  // widened to uint32_t so that the shift by 24 cannot run into an int's sign bit.
  return static_cast<uint8_t>(text[0]) | static_cast<uint8_t>(text[1]) << 8 |
         static_cast<uint8_t>(text[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

Value AviSource(const Arguments& a, Environment& env, const char* name) {
  return Sourced(name, [&] {
    PClip result;
    for (const Value& file : a[0].AsArray()) {
      MediaSourceOptions options;
      options.path = env.ResolveInputPath(file.AsString());
      // vtrack and atrack count only streams of their own type, so vtrack 1 is the file's second
      // video stream wherever it stands among the audio streams.
      options.video = StreamChoice{Rule::kNthOfType, a[4].IntOr(0)};
      // A file without video is an audio-only clip, but a missing vtrack other than 0 is an error.
      if (a[4].IntOr(0) == 0)
        options.video_need = MediaSourceOptions::Need::kIfPresent;
      if (a[1].BoolOr(true))
        options.audio = StreamChoice{Rule::kNthOfType, a[5].IntOr(0)};
      options.fourcc = ParseFourCC(a[3].StringOr(""), name);
      PClip clip = ApplyAviPixelType(a[2].StringOr(""), options, name);
      // Files are joined from left to right in the order given. The first one becomes the result
      // as it is, and each later one is spliced unaligned, so its audio follows directly on the
      // audio before it. Files that do not match make Splice throw.
      result = result ? Splice(result, clip, false) : clip;
    }
    return Value(result);
  });
}

Value WavSource(const Arguments& a, Environment& env) {
  return Sourced("WAVSource", [&] {
    PClip result;
    for (const Value& file : a[0].AsArray()) {
      MediaSourceOptions options;
      options.path = env.ResolveInputPath(file.AsString());
      // The default choice is the first audio stream. No video stream is chosen, which is why the
      // audio is marked as required below.
      options.audio = StreamChoice{};
      options.audio_need = MediaSourceOptions::Need::kRequired;
      PClip clip = Open(options);
      result = result ? Splice(result, clip, false) : clip;
    }
    return Value(result);
  });
}

// FFMS2 and L-SMASH colour space names: the clip's own names and FFmpeg's 8-bit ones.
PixelType ParseSourceFormat(const std::string& name, const char* function) {
  static const struct {
    const char* name;
    PixelType type;
  } kNames[] = {{"YUV420P8", PixelType::kYV12},  {"YUV420P", PixelType::kYV12},
                {"YUV422P8", PixelType::kYV16},  {"YUV422P", PixelType::kYV16},
                {"YUV444P8", PixelType::kYV24},  {"YUV444P", PixelType::kYV24},
                {"GRAY8", PixelType::kY8},       {"GRAY", PixelType::kY8},
                {"YUV411P8", PixelType::kYV411}, {"YUYV422", PixelType::kYUY2},
                {"BGR24", PixelType::kRGB24},    {"BGRA", PixelType::kRGB32},
                {"RGB", PixelType::kRGB32}};
  PixelType type = PixelType::kNone;
  // The clip's own format names are tried before the table, and an empty name returns kNone
  // without being parsed.
  if (name.empty() || ParsePixelType(name, &type))
    return type;
  // This table is reached only by names that ParsePixelType refused; "yuv420p8", for instance,
  // ends as YV12.
  for (const auto& row : kNames) {
    if (Same(name, row.name))
      return row.type;
  }
  throw Error(std::string(function) + ": unknown output format \"" + name + "\"");
}

AVRational ConstantRate(int num, int den) {
  // Both numbers must be positive to count as a rate: 30000 and 1001 give 30000/1001, while the
  // callers' defaults of -1 or 0 for the numerator give 0/0.
  return num > 0 && den > 0 ? AVRational{num, den} : AVRational{0, 0};
}

StreamChoice TrackChoice(int track) {
  // A track number here is the stream's index among all streams of the file. With video at 0 and
  // audio at 1, an audio source needs track 1, and track 0 fails because that stream is not audio.
  // A negative number takes the first stream of the type.
  return track < 0 ? StreamChoice{} : StreamChoice{Rule::kAbsoluteIndex, track};
}

// Rescales a source to the width and height asked of it, when they are given.
PClip Rescaled(PClip clip, int width, int height, const std::string& resizer, Environment& env) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if ((width <= 0 && height <= 0) || !vi.HasVideo())
    return clip;
  // A side that is not given keeps the source's size, with no regard to the aspect ratio:
  // 1920x1080 with only width 1280 becomes 1280x1080.
  int w = width > 0 ? width : vi.width;
  int h = height > 0 ? height : vi.height;
  static const struct {
    const char* name;
    const char* function;
  } kResizers[] = {{"FAST_BILINEAR", "BilinearResize"}, {"BILINEAR", "BilinearResize"},
                   {"BICUBIC", "BicubicResize"},        {"POINT", "PointResize"},
                   {"LANCZOS", "LanczosResize"},        {"LANCZOS4", "Lanczos4Resize"},
                   {"SPLINE16", "Spline16Resize"},      {"SPLINE36", "Spline36Resize"},
                   {"SPLINE", "Spline36Resize"},        {"BICUBLIN", "BicubicResize"},
                   {"GAUSS", "BicubicResize"},          {"SINC", "LanczosResize"}};
  // A resizer name that is not in the table falls back to bicubic without an error.
  const char* function = "BicubicResize";
  for (const auto& row : kResizers) {
    if (Same(resizer, row.name))
      function = row.function;
  }
  // The resizer is called by its script name, so its own checks on the size apply and its errors
  // carry its own name.
  return env.Invoke(function, {clip, w, h}).AsClip();
}

Value FfVideoSource(const std::string& file, int track, int fpsnum, int fpsden, int width,
                    int height, const std::string& resizer, const std::string& colorspace,
                    Environment& env, const char* name) {
  MediaSourceOptions options;
  options.path = env.ResolveInputPath(file);
  options.video = TrackChoice(track);
  options.pixel_type = ParseSourceFormat(colorspace, name);
  options.constant_rate = ConstantRate(fpsnum, fpsden);
  return Rescaled(Open(options), width, height, resizer, env);
}

PClip FfAudioSource(const std::string& file, int track, int adjust_delay, Environment& env) {
  MediaSourceOptions options;
  options.path = env.ResolveInputPath(file);
  options.audio = TrackChoice(track);
  options.audio_need = MediaSourceOptions::Need::kRequired;
  // Only -3 and -2 turn the alignment off; the other values, including the callers' default of -1,
  // align the audio to the video.
  options.align_audio_to_video = adjust_delay != -3 && adjust_delay != -2;
  return Open(options);
}

// The functions read their arguments by position, and each type letter in the signature takes the
// next index: here fpsnum is a[4] and colorspace is a[13]. Adding or moving a parameter shifts the
// ones after it, so the indices in RegisterSources must change with it.
constexpr const char* kFfVideoSignature =
    "s[track]i[cache]b[cachefile]s[fpsnum]i[fpsden]i[threads]i[timecodes]s[seekmode]i[rffmode]i"
    "[width]i[height]i[resizer]s[colorspace]s[varprefix]s[utf8]b";
constexpr const char* kFfAudioSignature =
    "s[track]i[cache]b[cachefile]s[adjustdelay]i[fill_gaps]i[drc_scale]f[varprefix]s[utf8]b";
// The order differs from FFVideoSource's: overwrite comes before width and rffmode after
// colorspace, so width is a[11] here and a[10] there.
constexpr const char* kFfmpegSource2Signature =
    "s[vtrack]i[atrack]i[cache]b[cachefile]s[fpsnum]i[fpsden]i[threads]i[timecodes]s[seekmode]i"
    "[overwrite]b[width]i[height]i[resizer]s[colorspace]s[rffmode]i[adjustdelay]i[utf8]b"
    "[varprefix]s";
constexpr const char* kLwVideoSignature =
    "s[stream_index]i[threads]i[cache]b[cachefile]s[seek_mode]i[seek_threshold]i[dr]b[fpsnum]i"
    "[fpsden]i[repeat]b[dominance]i[format]s[decoder]s[prefer_hw]i[ff_loglevel]i[cachedir]s"
    "[ff_options]s";
constexpr const char* kLwAudioSignature =
    "s[stream_index]i[cache]b[cachefile]s[av_sync]b[layout]s[rate]i[decoder]s[ff_loglevel]i"
    "[cachedir]s[drc_scale]f[ff_options]s";
constexpr const char* kDirectShowSignature =
    "s[fps]f[seek]b[audio]b[video]b[convertfps]b[seekzero]b[timeout]i[pixel_type]s[framecount]i"
    "[logfile]s[logmask]i";

Value FfmpegSource2(const Arguments& a, Environment& env, const char* name) {
  return Sourced(name, [&] {
    const std::string file = a[0].AsString();
    PClip video =
        FfVideoSource(file, a[1].IntOr(-1), a[5].IntOr(-1), a[6].IntOr(1), a[11].IntOr(-1),
                      a[12].IntOr(-1), a[13].StringOr("BICUBIC"), a[14].StringOr(""), env, name)
            .AsClip();
    // Audio is left out unless it is asked for: the default of -2 returns the video alone, -1
    // takes the first audio stream and 0 or more names a stream by its index in the file.
    int atrack = a[2].IntOr(-2);
    if (atrack <= -2)
      return Value(video);
    // The file is opened a second time for the audio, so the two clips read independently before
    // AudioDub joins them.
    PClip audio = FfAudioSource(file, atrack, a[16].IntOr(-1), env);
    return env.Invoke("AudioDub", {video, audio});
  });
}

Value LwVideoSource(const Arguments& a, Environment& env) {
  return Sourced("LWLibavVideoSource", [&] {
    MediaSourceOptions options;
    options.path = env.ResolveInputPath(a[0].AsString());
    int index = a[1].IntOr(-1);
    // Without an index the video stream with the largest picture is taken, where the FFMS2 style
    // functions take the first.
    options.video = index < 0 ? StreamChoice{Rule::kLargest, 0} : TrackChoice(index);
    options.constant_rate = ConstantRate(a[8].IntOr(0), a[9].IntOr(1));
    options.pixel_type = ParseSourceFormat(a[12].StringOr(""), "LWLibavVideoSource");
    return Value(Open(options));
  });
}

Value LwAudioSource(const Arguments& a, Environment& env) {
  return Sourced("LWLibavAudioSource", [&] {
    MediaSourceOptions options;
    options.path = env.ResolveInputPath(a[0].AsString());
    options.audio = TrackChoice(a[1].IntOr(-1));
    options.audio_need = MediaSourceOptions::Need::kRequired;
    options.align_audio_to_video = a[4].BoolOr(false);
    PClip clip = Open(options);
    int rate = a[6].IntOr(0);
    // The clip is resampled only when the rate asked for differs from its own, so a file already
    // at that rate passes through untouched.
    if (rate > 0 && rate != clip->GetVideoInfo().audio_rate) {
      return env.Invoke("ResampleAudio", {clip, rate});
    }
    return Value(clip);
  });
}

Value DirectShowSource(const Arguments& a, Environment& env) {
  return Sourced("DirectShowSource", [&] {
    MediaSourceOptions options;
    options.path = env.ResolveInputPath(a[0].AsString());
    if (a[4].BoolOr(true))
      options.video = StreamChoice{};
    if (a[3].BoolOr(true))
      options.audio = StreamChoice{};
    // Video that cannot be read leaves the audio, when there is audio to give.
    if (a[3].BoolOr(true))
      options.video_need = MediaSourceOptions::Need::kIfReadable;
    if (!a[4].BoolOr(true))
      options.audio_need = MediaSourceOptions::Need::kRequired;
    // AUTO and FULL are not names in ParseSourceFormat's table, so they are caught here and leave
    // the pixel type at its default.
    if (!a[8].StringOr("").empty() && !Same(a[8].AsString(), "AUTO") &&
        !Same(a[8].AsString(), "FULL")) {
      options.pixel_type = ParseSourceFormat(a[8].AsString(), "DirectShowSource");
    }
    // The fps argument has two uses. With convertfps it becomes the constant rate the source is
    // opened with; without it, AssumeFPS below gives the opened clip the new rate and keeps its
    // frames.
    bool convert = a[5].BoolOr(false);
    // The limit on numerator and denominator leaves room for rates such as 30000/1001.
    if (!a[1].IsVoid() && convert)
      options.constant_rate = av_d2q(a[1].AsFloat(), 1001000);
    PClip clip = Open(options);
    if (!a[1].IsVoid() && !convert && clip->GetVideoInfo().HasVideo()) {
      clip = env.Invoke("AssumeFPS", {clip, a[1].AsFloat()}).AsClip();
    }
    // An audio-only clip ignores framecount, even one that would be refused for video.
    if (!a[9].IsVoid() && clip->GetVideoInfo().HasVideo()) {
      int frames = a[9].AsInt();
      if (frames <= 0)
        throw Error("DirectShowSource: framecount must be greater than 0.");
      // The count goes in as the named argument "length", because Trim's next positional argument
      // is the last frame and not a number of frames.
      clip = env.Invoke("Trim", {clip, 0}, {{"length", frames}}).AsClip();
    }
    return Value(clip);
  });
}

}  // namespace

void RegisterSources(FunctionTable& table) {
  constexpr const char* kAviSignature = "s+[audio]b[pixel_type]s[fourCC]s[vtrack]i[atrack]i[utf8]b";
  // The aliases share one body and differ only in the name their errors carry. The lambda copies
  // the pointer, since the loop variable is gone by the time the function is called; the string
  // literal it points to lives as long as the program.
  for (const char* name : {"AVISource", "OpenDMLSource", "AVIFileSource"}) {
    table.Add(name, kAviSignature,
              [name](const Arguments& a, Environment& env) { return AviSource(a, env, name); });
  }
  table.Add("WAVSource", "s+", WavSource);
  table.Add("FFVideoSource", kFfVideoSignature, [](const Arguments& a, Environment& env) {
    // FfVideoSource does not wrap itself in Sourced because FfmpegSource2 calls it too, inside its
    // own wrapper, and the message would then carry two names.
    return Sourced("FFVideoSource", [&] {
      return FfVideoSource(a[0].AsString(), a[1].IntOr(-1), a[4].IntOr(-1), a[5].IntOr(1),
                           a[10].IntOr(-1), a[11].IntOr(-1), a[12].StringOr("BICUBIC"),
                           a[13].StringOr(""), env, "FFVideoSource");
    });
  });
  table.Add("FFAudioSource", kFfAudioSignature, [](const Arguments& a, Environment& env) {
    return Sourced("FFAudioSource", [&] {
      return Value(FfAudioSource(a[0].AsString(), a[1].IntOr(-1), a[4].IntOr(-1), env));
    });
  });
  for (const char* name : {"FFmpegSource2", "FFMS2"}) {
    table.Add(name, kFfmpegSource2Signature,
              [name](const Arguments& a, Environment& env) { return FfmpegSource2(a, env, name); });
  }
  table.Add("LWLibavVideoSource", kLwVideoSignature, LwVideoSource);
  table.Add("LWLibavAudioSource", kLwAudioSignature, LwAudioSource);
  table.Add("DirectShowSource", kDirectShowSignature, DirectShowSource);
}

}  // namespace avs
