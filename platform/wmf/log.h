// The runtime's messages: its own notes and FFmpeg's, on standard error with one prefix.
#pragma once

namespace wmf {

// Installs the av_log callback once; every object of the runtime calls it before using FFmpeg.
void InstallFfmpegLog();

// A note of the runtime, printf-style, one line.
[[gnu::format(printf, 1, 2)]] void Note(const char* format, ...);

// FFmpeg's text for an error code.
const char* AvErrorText(int error, char (&buffer)[128]);

}  // namespace wmf
