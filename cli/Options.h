// The command line of vantrel-encode: the main window's choices as options, with its defaults.
#pragma once

#include <string>

#include "profile/ProfileAssembly.h"

struct CliOptions {
  enum class Mode { kEncode, kListCodecs, kProbe, kFrameMd5, kHelp, kVersion };
  Mode mode = Mode::kEncode;
  EncodeChoices choices;
  BOOL multiPass = FALSE;
  std::string file;  // for --probe and --framemd5
};

// The window's fresh-start choices: audio and video on, the first codecs and format, 600000 b/s,
// quality 100, 25 fps, 5 seconds per key frame, the input's size, VBR off.
EncodeChoices DefaultChoices();

// False with a message in *error for an unknown option, a missing or malformed value.
bool ParseOptions(int argc, char** argv, CliOptions* options, std::string* error);

extern const char kUsage[];
