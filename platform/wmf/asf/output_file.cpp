/*
 * Keeps one descriptor and its own count of the bytes appended, so that Write can add at the end
 * while WriteAt patches earlier bytes. Both go through pwrite, which takes its offset as an
 * argument and leaves the descriptor's position alone.
 */
#include "platform/wmf/asf/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wmf::asf {

OutputFile::~OutputFile() {
  Close();
}

int OutputFile::Create(const std::string& path) {
  // A pipe or a socket is refused before it is opened, which could wait for a reader.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
    return ESPIPE;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0)
    return errno;
  if (lseek(fd_, 0, SEEK_CUR) < 0) {
    Close();
    return ESPIPE;
  }
  size_ = 0;
  return 0;
}

int OutputFile::Write(const uint8_t* data, size_t size) {
  const int err = WriteAt(size_, data, size);
  // A failed write leaves the size as it was, even when part of the data reached the file.
  if (err == 0)
    size_ += size;
  return err;
}

int OutputFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    // pwrite may take fewer bytes than asked, hence the loop; a return of zero becomes EIO, as
    // retrying it could spin.
    if (n <= 0)
      return n < 0 ? errno : EIO;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

int OutputFile::Close() {
  if (fd_ < 0)
    return 0;
  const int result = close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return result;
}

}  // namespace wmf::asf
