/*
 * Opens a file through AVIFile and collects its streams with their info and format bytes, video
 * first and then audio. The constructor and destructor bracket the library's use, and the streams
 * kept by Open belong to the object until it is destroyed. A stream whose info or format cannot be
 * read is released and skipped, without failing Open.
 */
#include "cli/AviStreams.h"

#include <cstdio>

AviStreams::AviStreams() {
  AVIFileInit();
}

AviStreams::~AviStreams() {
  // Streams go before the file they came from, and AVIFileExit comes last, once nothing of the
  // library is held.
  for (auto& s : streams_)
    AVIStreamRelease(s.stream);
  if (file_)
    AVIFileRelease(file_);
  AVIFileExit();
}

bool AviStreams::Open(const char* path) {
  const HRESULT hr = AVIFileOpenA(&file_, path, OF_SHARE_DENY_NONE, nullptr);
  if (FAILED(hr)) {
    file_ = nullptr;
    std::fprintf(stderr, "vantrel-encode: cannot open %s (hr=0x%08x)\n", path,
                 static_cast<unsigned>(hr));
    return false;
  }
  for (DWORD type : {streamtypeVIDEO, streamtypeAUDIO}) {
    // AVIFile is asked for index 0, 1, 2 and so on until it has no further stream of this type.
    for (LONG index = 0;; ++index) {
      OpenedStream s;
      if (FAILED(AVIFileGetStream(file_, &s.stream, type, index)))
        break;
      LONG size = 0;
      if (SUCCEEDED(AVIStreamInfoA(s.stream, &s.info, sizeof s.info)) &&
          SUCCEEDED(AVIStreamReadFormat(s.stream, 0, nullptr, &size)) && size >= 0) {
        s.format.resize(static_cast<size_t>(size));
        if (size == 0 || SUCCEEDED(AVIStreamReadFormat(s.stream, 0, s.format.data(), &size))) {
          streams_.push_back(std::move(s));
          continue;
        }
      }
      AVIStreamRelease(s.stream);
    }
  }
  return true;
}

std::string FourCCText(DWORD code) {
  std::string text;
  // The lowest byte is the first character: 0x34363248 gives "H264". Bytes outside printable ASCII
  // become '.'.
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xff);
    text += (c >= 32 && c < 127) ? c : '.';
  }
  return text;
}
