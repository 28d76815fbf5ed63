// Finds the file a script names the Windows way: `\` and `/` both separate, drive letters and
// \\server\share prefixes go through a drive map (or, failing that, ever shorter tails of the
// path are tried under the main script's folder), and names match without regard to letter case,
// folder by folder.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace avs {

// Drive letters ("C:") and shares ("\\server\share"), keyed in lower case with backslashes, to
// Linux folders.
using DriveMap = std::map<std::string, std::string>;

// The map from VANTREL_AVS_DRIVES: entries `C:=/mnt/c` or `\\server\share=/srv/share`, separated
// by ';'. Malformed entries are skipped.
DriveMap DriveMapFromEnvironment();

struct PathLookup {
  std::string found;                  // the existing file or folder, when there is one
  std::vector<std::string> tried;     // the places looked at, in order, when there is none
  std::vector<std::string> warnings;  // several names that differ only in case matched
  std::string problem;                // a name that can never be opened (a Windows device)
};

// `current_dir` and `main_dir` end in '/'. Returns whether the file exists.
bool FindScriptPath(const std::string& written, const std::string& current_dir,
                    const std::string& main_dir, const DriveMap& drives, PathLookup* lookup);

}  // namespace avs
