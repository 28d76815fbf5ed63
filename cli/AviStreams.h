// The streams an input serves through AVIFile, opened together for the inspection commands.
#pragma once

#include <string>
#include <vector>

#include "platform/vfw/vfw.h"

struct OpenedStream {
  PAVISTREAM stream = nullptr;
  AVISTREAMINFOA info{};
  std::vector<BYTE> format;
};

class AviStreams {
 public:
  AviStreams();
  ~AviStreams();
  AviStreams(const AviStreams&) = delete;
  AviStreams& operator=(const AviStreams&) = delete;

  // Opens the file and every video stream, then every audio stream; false with a message on
  // standard error when the file cannot be opened.
  bool Open(const char* path);
  std::vector<OpenedStream>& Streams() { return streams_; }

 private:
  PAVIFILE file_ = nullptr;
  std::vector<OpenedStream> streams_;
};

std::string FourCCText(DWORD code);
