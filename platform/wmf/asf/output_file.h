// The file an ASF muxer writes: written in order, then patched at the start.
// Failures are errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wmf::asf {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates or truncates the file. An output that cannot seek (a pipe, a socket, a terminal) is
  // refused with ESPIPE: the header is rewritten once the file is complete.
  int Create(const std::string& path);
  int Write(const uint8_t* data, size_t size);
  int WriteAt(uint64_t offset, const uint8_t* data, size_t size);
  int Close();
  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace wmf::asf
