// The output path the main window proposes for a chosen input.
#pragma once

#include <optional>
#include <string>

// The input path up to its last '.' (the dot excluded) with ".wma" when the output holds audio
// only, else ".wmv"; nothing when the path holds no '.'.
std::optional<std::string> ProposeOutputPath(const std::string& inputPath, bool audioChecked,
                                             bool videoChecked);

// A proposal that names a file the input reads is never proposed: the first free name of
// "<name>-1.wmv", "<name>-2.wmv"... is, where <name> is the proposal without its extension.
std::string AvoidInputFile(const std::string& proposal, bool readByInput);
