// The commands of vantrel-encode; each returns the process's exit status.
#pragma once

#include "cli/Options.h"

int RunEncode(const CliOptions& options);
int RunListCodecs();
int RunProbe(const char* path);
int RunFrameMd5(const char* path);
