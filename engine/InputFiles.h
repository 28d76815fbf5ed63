// The files an input reads: the file itself and, for a script, every import and every file its
// sources opened. An output must never be one of them.
#pragma once

#include <optional>
#include <string>

#include "platform/vfw/vfw.h"

// The first file that `file` reads and that `outputPath` also names (the same file by device and
// inode, whatever links or spelling lead to it), as the input names it; nothing when none.
std::optional<std::string> InputFileNamedBy(PAVIFILE file, const char* outputPath);

// The same question for an input not yet opened: it is opened (a script is evaluated) to learn
// what it reads. An input that cannot be opened is taken to read only itself.
std::optional<std::string> InputFileNamedBy(const char* inputPath, const char* outputPath);
