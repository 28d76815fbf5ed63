// A read-only file read at 64-bit offsets, safe to share between threads (positioned reads).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32/types.h"

namespace vfw {

class SeekableFile {
 public:
  // Null when the path does not name a readable regular file.
  static std::unique_ptr<SeekableFile> Open(const char* path);
  ~SeekableFile();
  SeekableFile(const SeekableFile&) = delete;
  SeekableFile& operator=(const SeekableFile&) = delete;

  uint64_t Size() const { return size_; }
  // True when all `size` bytes at `offset` were read.
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const;

 private:
  SeekableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}

  int fd_;
  uint64_t size_;
};

}  // namespace vfw
