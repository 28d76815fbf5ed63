/*
 * Runs the ffmpeg program through the shell and reads its results back from temporary files, as
 * frame hashes or PCM samples. Served frames are rearranged into the order of FFmpeg's raw output
 * before hashing, so that the two hashes can be compared. PixelFormatOf gives the name to pass to
 * FrameMd5 for that comparison.
 */
#include "tests/support/ffmpeg_cli.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern "C" {
#include <libavutil/md5.h>
}

namespace ffmpeg_cli {
namespace {

// A scratch file removed when it goes out of scope.
class ScratchFile {
 public:
  ScratchFile() {
    // mkstemp fills in the X's in place and creates the file, so the descriptor can be closed at
    // once; ffmpeg later overwrites the file by name, which -y allows.
    std::string pattern = (std::filesystem::temp_directory_path() / "ffmpeg-cli-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0)
      close(fd);
    path_ = pattern;
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The shell takes text inside single quotes literally, so spaces survive; the path must not
// contain a single quote.
std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

std::string Md5Hex(const uint8_t* data, size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, data, size);
  char hex[33] = {};
  for (int i = 0; i < 16; ++i)
    std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

}  // namespace

bool Run(const std::string& arguments) {
  return std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()) == 0;
}

std::vector<FrameHash> FrameMd5(const std::string& path, const std::string& pixelFormat) {
  ScratchFile out;
  std::vector<FrameHash> hashes;
  if (!Run("-i " + Quoted(path) + " -map 0:v:0 -pix_fmt " + pixelFormat + " -f framemd5 " +
           Quoted(out.path())))
    return hashes;
  std::ifstream in(out.path());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    // stream, dts, pts, duration, size, hash
    std::istringstream fields(line);
    std::string field;
    std::vector<std::string> columns;
    while (std::getline(fields, field, ','))
      columns.push_back(field);
    // The hash may follow a space; without one, npos + 1 is 0 and the column is kept whole.
    if (columns.size() == 6)
      hashes.push_back(
          {std::stoll(columns[2]), columns[5].substr(columns[5].find_last_of(' ') + 1)});
  }
  return hashes;
}

// Expects ascending pts. With pts 2, 3 and 5, n = 2 gives the hash at 3, because 5 - 2 is beyond
// 2. The result can refer into `hashes`, which must outlive its use.
const std::string& HashShownAt(const std::vector<FrameHash>& hashes, int64_t n) {
  static const std::string none = "(no frame)";
  const std::string* shown = &none;
  for (const FrameHash& hash : hashes) {
    if (hash.pts - hashes.front().pts > n)
      break;
    shown = &hash.md5;
  }
  return *shown;
}

std::vector<uint8_t> DecodedPcm(const std::string& path) {
  ScratchFile out;
  if (!Run("-i " + Quoted(path) + " -map 0:a:0 -f s16le -acodec pcm_s16le " + Quoted(out.path())))
    return {};
  std::ifstream in(out.path(), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string PixelFormatOf(const BITMAPINFOHEADER& format) {
  if (format.biCompression == MakeFourCC('Y', 'V', '1', '2') ||
      format.biCompression == MakeFourCC('I', '4', '2', '0'))
    return "yuv420p";
  if (format.biCompression == MakeFourCC('Y', 'U', 'Y', '2'))
    return "yuyv422";
  if (format.biCompression == BI_RGB && format.biBitCount == 24)
    return "bgr24";
  return "";
}

std::string ServedFrameMd5(const BITMAPINFOHEADER& format, const std::vector<uint8_t>& frame) {
  const size_t w = static_cast<size_t>(format.biWidth);
  const size_t h = static_cast<size_t>(std::abs(format.biHeight));
  std::vector<uint8_t> raw;
  if (format.biCompression == BI_RGB) {
    // Rows are padded to 4 bytes: 10 pixels take 30 bytes, so the stride is 32.
    const size_t stride = (w * 3 + 3) / 4 * 4;
    if (frame.size() < stride * h)
      return "(short frame)";
    for (size_t row = 0; row < h; ++row) {
      // Starts from the last stored row, since the bitmap is bottom-up, and leaves out the
      // padding.
      const uint8_t* line = frame.data() + (h - 1 - row) * stride;
      raw.insert(raw.end(), line, line + w * 3);
    }
  } else if (format.biCompression == MakeFourCC('Y', 'V', '1', '2')) {
    const size_t luma = w * h;
    const size_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
    if (frame.size() < luma + 2 * chroma)
      return "(short frame)";
    raw.insert(raw.end(), frame.begin(), frame.begin() + luma);
    // YV12 stores V before U, so the second chroma plane goes first.
    raw.insert(raw.end(), frame.begin() + luma + chroma, frame.begin() + luma + 2 * chroma);
    raw.insert(raw.end(), frame.begin() + luma, frame.begin() + luma + chroma);
  } else {
    raw = frame;
  }
  return Md5Hex(raw.data(), raw.size());
}

}  // namespace ffmpeg_cli
