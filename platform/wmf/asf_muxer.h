// The ASF file: our own muxer behind one lock, fed by every stream's thread. Packets are put in
// time order here, and the header is written again when the file is complete, so that it states
// what the streams really carry: their average and peak rates, the buffer windows and preroll
// that the profile set, the whole language tag, the creation date, the counts and durations.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "platform/wmf/asf/codec_format.h"
#include "platform/wmf/asf/header_builder.h"
#include "platform/wmf/asf/output_file.h"
#include "platform/wmf/asf/packetizer.h"
#include "platform/wmf/asf/simple_index.h"
#include "platform/wmf/asf/stream_description.h"
#include "platform/wmf/asf/stream_meter.h"
#include "platform/wmf/ffmpeg_ptr.h"

namespace wmf {

class AsfMuxer {
 public:
  AsfMuxer();
  AsfMuxer(const AsfMuxer&) = delete;
  AsfMuxer& operator=(const AsfMuxer&) = delete;
  ~AsfMuxer();

  // Creates the file, which must be able to seek. A failure names the cause as a Win32 error
  // status.
  HRESULT Create(const std::string& path);
  // A stream of this format, with what its profile asked of it.
  HRESULT AddStream(const AsfCodecFormat& format, const AsfStreamTargets& targets, int* index);
  HRESULT WriteHeader();
  // Takes a packet in the encoder's time base. Thread-safe.
  HRESULT Submit(int index, AVPacket* packet, AVRational encoderTimeBase);
  // The stream sends no more packets.
  void FinishStream(int index);
  // The audio format's nominal rate, when the encoder measured its own (a VBR format's average).
  void SetStreamBitrate(int index, int64_t bitrate);
  // Writes what is held, the index and the final header, and closes the file; the first failure
  // since Create.
  HRESULT Close();
  bool HeaderWritten() const { return headerWritten_; }

 private:
  struct Stream {
    Stream(const AsfCodecFormat& f, const AsfStreamTargets& t);
    uint32_t PeakWindowMs() const;

    AsfCodecFormat format;
    AsfStreamTargets targets;
    asf::StreamMeter meter;
    std::deque<PacketPtr> pending;
    bool finished = false;
    uint8_t objectNumber = 0;
    std::vector<asf::KeyFrameSpan> keyFrames;
  };

  HRESULT DrainLocked(bool all);
  HRESULT WriteLocked(PacketPtr packet);
  HRESULT FlushLocked();
  HRESULT Fail(int err, const char* what);
  HRESULT FinishFileLocked();
  // The end of the latest stream, in presentation time without preroll.
  int64_t EndMs() const;
  asf::HeaderStream StreamHeader(const Stream& s, int number, bool final) const;
  // The header object and the data object's start: with the figures the profile asked for, or
  // with the final ones.
  std::vector<uint8_t> HeaderBytes(bool final) const;

  std::mutex mutex_;
  asf::OutputFile file_;
  std::string path_;
  std::deque<Stream> streams_;  // a deque: its elements never move
  std::unique_ptr<asf::Packetizer> packetizer_;
  std::vector<uint8_t> buffer_;  // packets not yet written
  GUID fileId_{};
  uint64_t creationTime_ = 0;
  uint32_t prerollMs_ = 0;
  size_t headerSize_ = 0;
  int64_t lastDts_ = INT64_MIN;
  int64_t timeShift_ = 0;  // makes the first timestamp non-negative
  bool anyWritten_ = false;
  bool headerWritten_ = false;
  bool closed_ = false;
  HRESULT status_ = 0;
};

// Win32 error status for an FFmpeg I/O error.
HRESULT IoErrorStatus(int averror);

}  // namespace wmf
