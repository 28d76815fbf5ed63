// The ASF file: libavformat's muxer behind one lock, fed by every stream's thread. Packets are put
// in time order here, because the muxer aborts the process on payloads out of order.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "platform/wmf/ffmpeg_ptr.h"

namespace wmf {

class AsfMuxer {
 public:
  AsfMuxer() = default;
  AsfMuxer(const AsfMuxer&) = delete;
  AsfMuxer& operator=(const AsfMuxer&) = delete;
  ~AsfMuxer();

  // Creates the file. A failure names the cause as a Win32 error status.
  HRESULT Create(const std::string& path);
  // A stream with the encoder's parameters; language is a code of AsfLanguageCode or empty.
  HRESULT AddStream(const AVCodecContext* encoder, const std::string& language, int* index);
  HRESULT WriteHeader();
  // Takes a packet in the encoder's time base. Thread-safe.
  HRESULT Submit(int index, AVPacket* packet, AVRational encoderTimeBase);
  // The stream sends no more packets.
  void FinishStream(int index);
  // The stream's bit rate as the trailer writes it (a VBR stream's measured average).
  void SetStreamBitrate(int index, int64_t bitrate);
  // Writes what is held, the trailer, and closes the file; the first failure since Create.
  HRESULT Close();
  bool HeaderWritten() const { return headerWritten_; }

 private:
  struct Pending {
    std::deque<PacketPtr> packets;
    bool finished = false;
  };
  HRESULT DrainLocked(bool all);
  HRESULT WriteLocked(PacketPtr packet);

  std::mutex mutex_;
  AVFormatContext* context_ = nullptr;
  std::deque<Pending> pending_;  // a deque: its elements never move
  int64_t lastDts_ = INT64_MIN;
  bool headerWritten_ = false;
  bool closed_ = false;
  HRESULT status_ = 0;
};

// Win32 error status for an FFmpeg I/O error.
HRESULT IoErrorStatus(int averror);

}  // namespace wmf
