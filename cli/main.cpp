// vantrel-encode: the encoding engine from the command line.
#include <cstdio>

#include "cli/Commands.h"

// The exit status is 2 for a bad command line, with the usage on stderr, and 0 for the help and
// the version. The other modes return the status of their command.
int main(int argc, char** argv) {
  CliOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vantrel-encode: %s\n\n%s", error.c_str(), kUsage);
    return 2;
  }
  switch (options.mode) {
    case CliOptions::Mode::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case CliOptions::Mode::kVersion:
      std::printf("vantrel-encode %s\n", VANTREL_VERSION);
      return 0;
    case CliOptions::Mode::kListCodecs:
      return RunListCodecs();
    case CliOptions::Mode::kProbe:
      return RunProbe(options.file.c_str());
    case CliOptions::Mode::kFrameMd5:
      return RunFrameMd5(options.file.c_str());
    case CliOptions::Mode::kEncode:
      break;
  }
  return RunEncode(options);
}
