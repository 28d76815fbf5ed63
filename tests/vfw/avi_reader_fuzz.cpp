// libFuzzer target for the AVI reader (not part of the test run): each input is opened as an AVI
// file and every stream read through. Build with -DVANTREL_FUZZ=ON and clang.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/vfw/vfw.h"

namespace {

void ReadStream(PAVISTREAM stream) {
  LONG size = 0;
  AVIStreamReadFormat(stream, 0, nullptr, &size);
  std::vector<BYTE> buffer;
  const LONG end = AVIStreamStart(stream) + AVIStreamLength(stream);
  // A bounded number of reads keeps each input quick.
  for (LONG pos = AVIStreamStart(stream), reads = 0; pos < end && reads < 4096; ++reads) {
    LONG bytes = 0;
    LONG samples = 0;
    if (AVIStreamRead(stream, pos, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != 0)
      return;
    buffer.resize(static_cast<size_t>(bytes));
    if (AVIStreamRead(stream, pos, AVISTREAMREAD_CONVENIENT, buffer.data(), bytes, &bytes,
                      &samples) != 0 ||
        samples <= 0)
      return;
    pos += samples;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("avi", 0);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
    if (fd >= 0)
      close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  AVIFileInit();
  PAVIFILE file = nullptr;
  if (AVIFileOpenA(&file, path.c_str(), OF_SHARE_DENY_NONE, nullptr) == 0) {
    PAVISTREAM stream = nullptr;
    for (LONG i = 0; AVIFileGetStream(file, &stream, 0, i) == 0; ++i) {
      ReadStream(stream);
      AVIStreamRelease(stream);
    }
    AVIFileRelease(file);
  }
  AVIFileExit();
  close(fd);
  return 0;
}
