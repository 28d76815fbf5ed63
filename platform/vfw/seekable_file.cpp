/*
 * Opens a regular file and reads exact byte ranges from it with pread, which uses no shared file
 * position. The size is taken once at opening and bounds each read.
 */
#include "platform/vfw/seekable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vfw {

std::unique_ptr<SeekableFile> SeekableFile::Open(const char* path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; regular files ignore the flag.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SeekableFile>(new SeekableFile(fd, static_cast<uint64_t>(st.st_size)));
}

SeekableFile::~SeekableFile() {
  close(fd_);
}

bool SeekableFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  // Compares by subtraction because offset + size could wrap.
  if (offset > size_ || size > size_ - offset)
    return false;
  auto* out = static_cast<BYTE*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(fd_, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    // Zero means the file now ends before the recorded size; a merely short read goes round the
    // loop for the rest.
    if (n <= 0)
      return false;
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace vfw
