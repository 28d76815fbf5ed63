// Media made and decoded by FFmpeg's own command line, and what AVIFile serves put in the layout
// FFmpeg's raw output uses, so that served frames and samples can be compared with FFmpeg's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/media_formats.h"

namespace ffmpeg_cli {

// Runs `ffmpeg -v error -y <arguments>`; true when it succeeds.
bool Run(const std::string& arguments);

// One line of FFmpeg's framemd5 output.
struct FrameHash {
  int64_t pts;
  std::string md5;
};

// FFmpeg's decode of the file's first video stream, converted to `pixelFormat`, as frame hashes;
// empty when FFmpeg fails.
std::vector<FrameHash> FrameMd5(const std::string& path, const std::string& pixelFormat);

// The hash FFmpeg gives for served frame n: the last frame shown at or before n, counting times
// from the first frame (a decoder's delay shifts them all).
const std::string& HashShownAt(const std::vector<FrameHash>& hashes, int64_t n);

// FFmpeg's decode of the file's first audio stream as interleaved 16-bit samples.
std::vector<uint8_t> DecodedPcm(const std::string& path);

// The FFmpeg pixel format name of a served video format: "yuv420p" for YV12 and I420, "yuyv422"
// for YUY2, "bgr24" for 24-bit RGB; empty for others.
std::string PixelFormatOf(const BITMAPINFOHEADER& format);

// The MD5 of a served frame in FFmpeg's raw layout: planes Y, U, V; RGB rows top-down unpadded.
std::string ServedFrameMd5(const BITMAPINFOHEADER& format, const std::vector<uint8_t>& frame);

}  // namespace ffmpeg_cli
