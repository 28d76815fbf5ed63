// --probe: what AVIFile serves of a file, stream by stream.
#include <cstdio>
#include <cstring>

#include "cli/AviStreams.h"
#include "cli/Commands.h"
#include "platform/win32/media_formats.h"

namespace {

void PrintVideoFormat(const std::vector<BYTE>& format) {
  if (format.size() < sizeof(BITMAPINFOHEADER)) {
    std::printf("  format: %zu bytes (too short for a bitmap header)\n", format.size());
    return;
  }
  BITMAPINFOHEADER bih;
  // The bytes are copied into a real header instead of being read through a cast pointer, which
  // leaves their alignment in the vector out of play. Anything behind the header, such as a
  // palette, counts only in the total size printed last.
  std::memcpy(&bih, format.data(), sizeof bih);
  std::printf("  format: %dx%d, %u bits, compression %s (0x%08x), image %u bytes, %zu bytes\n",
              bih.biWidth, bih.biHeight, bih.biBitCount,
              bih.biCompression == BI_RGB ? "RGB" : FourCCText(bih.biCompression).c_str(),
              bih.biCompression, bih.biSizeImage, format.size());
}

void PrintAudioFormat(const std::vector<BYTE>& format) {
  // 16 bytes reach up to and including wBitsPerSample; the cbSize field that follows is absent
  // from the plain PCM form of the structure.
  if (format.size() < 16) {
    std::printf("  format: %zu bytes (too short for a wave format)\n", format.size());
    return;
  }
  WAVEFORMATEX wave{};
  // The smaller size bounds the copy both ways: a 16-byte format leaves cbSize at zero, and a
  // longer one is cut to the structure while its full size is still printed.
  std::memcpy(&wave, format.data(), std::min(format.size(), sizeof wave));
  std::printf(
      "  format: tag 0x%04x, %u channels, %u Hz, %u bits, block %u, %u bytes/s, %zu bytes\n",
      wave.wFormatTag, wave.nChannels, wave.nSamplesPerSec, wave.wBitsPerSample, wave.nBlockAlign,
      wave.nAvgBytesPerSec, format.size());
}

}  // namespace

// Returns 1 when the file cannot be opened and 0 once its streams are listed.
int RunProbe(const char* path) {
  AviStreams streams;
  if (!streams.Open(path))
    return 1;
  std::printf("%s: %zu streams\n", path, streams.Streams().size());
  int index = 0;
  for (const auto& s : streams.Streams()) {
    const AVISTREAMINFOA& i = s.info;
    std::printf("stream %d: %s, handler %s\n", index++, FourCCText(i.fccType).c_str(),
                FourCCText(i.fccHandler).c_str());
    std::printf("  rate %u/%u, start %u, length %u, sample size %u, suggested buffer %u\n",
                i.dwRate, i.dwScale, i.dwStart, i.dwLength, i.dwSampleSize,
                i.dwSuggestedBufferSize);
    std::printf("  frame (%d,%d)-(%d,%d)\n", i.rcFrame.left, i.rcFrame.top, i.rcFrame.right,
                i.rcFrame.bottom);
    if (i.fccType == streamtypeVIDEO) {
      PrintVideoFormat(s.format);
    } else {
      PrintAudioFormat(s.format);
    }
  }
  return 0;
}
