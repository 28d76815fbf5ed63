// One opened stream of the source file, and the converter's ordered list of them.
#pragma once

#include <list>
#include <memory>

#include "platform/vfw/vfw.h"
#include "platform/wmf/media_types.h"

struct SourceStream {
  SourceStream() = default;
  SourceStream(SourceStream&& other) noexcept;
  SourceStream& operator=(SourceStream&& other) noexcept;
  SourceStream(const SourceStream&) = delete;
  SourceStream& operator=(const SourceStream&) = delete;
  ~SourceStream() { Release(); }

  // Releases the stream handle, the connection name and the format block; harmless twice.
  void Release();

  QWORD sampleTime = 0;
  GUID majorType{};
  PAVISTREAM aviStream = nullptr;
  DWORD inputNumber = 0;
  AVISTREAMINFOA streamInfo{};
  WM_MEDIA_TYPE mediaType{};
  WAVEFORMATEX* waveFormat = nullptr;  // audio: the same block as mediaType.pbFormat
  DWORD endSample = 0;
  DWORD nextSample = 0;
  std::unique_ptr<WCHAR[]> connectionName;
  // AVIStreamStart: the first sample, whose time is 0.
  DWORD startSample = 0;
};

// Format blocks of media types are allocated and freed with these.
BYTE* AllocFormatBlock(size_t size);
void FreeFormatBlock(BYTE* block);

class SourceStreamList {
 public:
  // Takes over the record's handle and blocks. Without memory for the entry nothing is appended.
  void Append(SourceStream&& record);
  // Unlinks, releases and frees the record; false when it is null or not in the list.
  bool Remove(SourceStream* record);
  SourceStream* First();
  SourceStream* Next(SourceStream* record);
  void Clear();
  bool Empty() const { return records_.empty(); }
  size_t Size() const { return records_.size(); }

 private:
  std::list<SourceStream> records_;
};
