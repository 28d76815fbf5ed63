/*
 * Turns the argument vector into a CliOptions, starting from the defaults and overwriting them
 * option by option. Switches without a value are handled in the loop of ParseOptions; options with
 * one go through a map of handlers, which parse the text straight into the caller's structure.
 * Small parsers check the whole text of a value and report failure by their result, from which
 * ParseOptions makes the message. After a failure the structure may be partly changed, so its
 * content should not be used.
 */
#include "cli/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

// The values in parentheses repeat those of DefaultChoices and have to be changed together with
// them.
const char kUsage[] =
    "usage: vantrel-encode [options] INPUT OUTPUT\n"
    "       vantrel-encode --list-codecs | --probe FILE | --framemd5 FILE | --version\n"
    "\n"
    "Turns an .avs script, an AVI file or another media file into a Windows Media file\n"
    "(.wmv, .wma).\n"
    "\n"
    "  --no-audio               leave the audio out\n"
    "  --no-video               leave the video out\n"
    "  --audio-codec N          audio codec index (0)\n"
    "  --audio-format N         audio format item data as --list-codecs shows it (0)\n"
    "  --video-codec N          video codec index (0)\n"
    "  --bitrate N              video bit rate, bits per second (600000)\n"
    "  --quality N              video quality, 0 to 100 (100)\n"
    "  --fps X                  frames per second (25)\n"
    "  --secs-per-kf N          seconds per key frame (5)\n"
    "  --size WxH               output frame size (default: the input's)\n"
    "  --vbr MODE               variable bit rate: quality, constrained or unconstrained\n"
    "  --vbr-quality N          quality of quality-based VBR (100)\n"
    "  --max-bitrate N          peak bit rate of constrained VBR, bits per second\n"
    "  -m, --multipass          run the preprocessing pass (two-pass encoding)\n"
    "  --list-codecs            the codecs and formats, with their item data\n"
    "  --probe FILE             the streams AVIFile serves of FILE\n"
    "  --framemd5 FILE          the MD5 of every sample AVIFile returns of FILE\n"
    "  --version                the program's version\n"
    "  -h, --help               this text\n";

namespace {

// The first character must be a digit because strtoull also takes leading blanks and signs, and
// would turn "-1" into a huge positive number.
bool ParseDword(const char* text, DWORD* value) {
  if (text == nullptr || *text < '0' || *text > '9')
    return false;
  // strtoull reports an overflow only through errno and never clears it, so an older error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  // The number is read in 64 bits, so that the range check can tell 4294967295, which passes, from
  // 4294967296, which does not.
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || n > 0xFFFFFFFFull)
    return false;
  *value = static_cast<DWORD>(n);
  return true;
}

// Splits at the first x: "640x480" gives 640 and 480. A second x, a missing side or a zero is
// refused, though *width may already be written by then.
bool ParseSize(const char* text, DWORD* width, DWORD* height) {
  const char* x = text ? std::strchr(text, 'x') : nullptr;
  if (x == nullptr)
    return false;
  const std::string w(text, x);
  return ParseDword(w.c_str(), width) && ParseDword(x + 1, height) && *width > 0 && *height > 0;
}

bool ParseFrameRate(const char* text, double* fps) {
  if (text == nullptr)
    return false;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // strtod also reads "inf" and "nan", which the finite check refuses; trailing text such as
  // "25fps" fails on the end pointer.
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0)
    return false;
  *fps = value;
  return true;
}

// The index is the position in kModes, so "constrained" gives 1; the order of the names is
// therefore part of the result. *index stays as it was when no name matches.
bool ParseVbrMode(const char* text, DWORD* index) {
  static const char* const kModes[] = {"quality", "constrained", "unconstrained"};
  for (DWORD i = 0; text != nullptr && i < 3; ++i) {
    if (std::strcmp(text, kModes[i]) == 0) {
      *index = i;
      return true;
    }
  }
  return false;
}

}  // namespace

EncodeChoices DefaultChoices() {
  EncodeChoices c;
  c.useAudio = TRUE;
  c.audioCodec = 0;
  c.audioFormat = 0;
  c.useVideo = TRUE;
  // While this is set, the width and height below are only placeholders; --size clears it and
  // replaces both.
  c.useInputSize = TRUE;
  c.width = 352;
  c.height = 288;
  c.useVBR = FALSE;
  c.vbrModeIndex = 0;
  c.vbrQuality = 100;
  c.maxBitrate = 0;
  c.bitrate = 600000;
  c.frameRate = 25;
  c.secondsPerKeyFrame = 5;
  c.quality = 100;
  c.videoCodec = 0;
  return c;
}

bool ParseOptions(int argc, char** argv, CliOptions* options, std::string* error) {
  options->choices = DefaultChoices();
  EncodeChoices& c = options->choices;
  using Handler = std::function<bool(const char*)>;
  // The handlers hold references to the caller's options, so the map must not outlive this call.
  // Range limits such as 100 for the qualities are checked after the value has been stored.
  const std::map<std::string, Handler> withValue = {
      {"--audio-codec", [&](const char* v) { return ParseDword(v, &c.audioCodec); }},
      {"--audio-format", [&](const char* v) { return ParseDword(v, &c.audioFormat); }},
      {"--video-codec", [&](const char* v) { return ParseDword(v, &c.videoCodec); }},
      {"--bitrate", [&](const char* v) { return ParseDword(v, &c.bitrate); }},
      {"--quality", [&](const char* v) { return ParseDword(v, &c.quality) && c.quality <= 100; }},
      {"--fps", [&](const char* v) { return ParseFrameRate(v, &c.frameRate); }},
      {"--secs-per-kf", [&](const char* v) { return ParseDword(v, &c.secondsPerKeyFrame); }},
      {"--size",
       [&](const char* v) {
         c.useInputSize = FALSE;
         return ParseSize(v, &c.width, &c.height);
       }},
      {"--vbr",
       [&](const char* v) {
         c.useVBR = TRUE;
         return ParseVbrMode(v, &c.vbrModeIndex);
       }},
      {"--vbr-quality",
       [&](const char* v) { return ParseDword(v, &c.vbrQuality) && c.vbrQuality <= 100; }},
      {"--max-bitrate", [&](const char* v) { return ParseDword(v, &c.maxBitrate); }},
      {"--probe",
       [&](const char* v) {
         // Each mode option overwrites the mode, so the last one on the command line wins.
         options->mode = CliOptions::Mode::kProbe;
         options->file = v;
         return true;
       }},
      {"--framemd5",
       [&](const char* v) {
         options->mode = CliOptions::Mode::kFrameMd5;
         options->file = v;
         return true;
       }},
  };
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-audio") {
      c.useAudio = FALSE;
    } else if (arg == "--no-video") {
      c.useVideo = FALSE;
    } else if (arg == "-m" || arg == "--multipass") {
      options->multiPass = TRUE;
    } else if (arg == "--list-codecs") {
      options->mode = CliOptions::Mode::kListCodecs;
    } else if (arg == "-h" || arg == "--help") {
      options->mode = CliOptions::Mode::kHelp;
    } else if (arg == "--version") {
      options->mode = CliOptions::Mode::kVersion;
    } else if (auto it = withValue.find(arg); it != withValue.end()) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      // The next argument is taken as the value even if it starts with a dash, so "--bitrate -5"
      // is an invalid value and not an unknown option. The increment also leaves argv[i] at the
      // value for the message.
      if (!it->second(argv[++i])) {
        *error = "invalid value for " + arg + ": " + argv[i];
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else {
      // A lone "-" and an empty argument count as paths too.
      paths.push_back(arg);
    }
  }
  // The other modes return before the paths are counted, so stray paths do not make them fail.
  if (options->mode != CliOptions::Mode::kEncode)
    return true;
  if (paths.size() != 2) {
    *error = "an input and an output path are needed";
    return false;
  }
  c.inputPath = paths[0];
  c.outputPath = paths[1];
  return true;
}
