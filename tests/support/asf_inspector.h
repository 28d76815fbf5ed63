// Reads a written ASF/WMV/WMA file back through libavformat and libavcodec: its streams, their
// codecs and numbers, key frames, language, and whether every packet decodes; and the header's own
// fields that libavformat does not report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/asf_header_reader.h"

namespace test_support {

// Mean Y, U and V of a region of a decoded picture.
struct YuvMean {
  double y = 0;
  double u = 0;
  double v = 0;
};

struct InspectedStream {
  bool isVideo = false;
  bool isAudio = false;
  int codecId = 0;        // AVCodecID
  std::string codecName;  // FFmpeg's name: "wmv2", "wmav2", "mp3"...
  uint32_t codecTag = 0;  // FOURCC or format tag
  int width = 0;
  int height = 0;
  double frameRate = 0;  // the stream's average frame rate
  int sampleRate = 0;
  int channels = 0;
  int64_t headerBitRate = 0;  // as the file's header states it
  std::string language;       // the "language" metadata, empty when none
  int packets = 0;
  int64_t bytes = 0;
  int decodedFrames = 0;
  int decodeErrors = 0;
  std::vector<double> keyFrameTimes;  // seconds
  // File offset of the data packet each key frame starts in, in the order of keyFrameTimes.
  std::vector<int64_t> keyFramePackets;
  double startTime = 0;  // seconds, first packet
  double endTime = 0;    // seconds, end of the last packet
  // Of the first decoded picture: the middle of its top and bottom quarters.
  YuvMean top;
  YuvMean bottom;

  double Duration() const { return endTime - startTime; }
  // Bits per second over the stream's duration.
  double MeasuredBitRate() const { return Duration() > 0 ? bytes * 8.0 / Duration() : 0; }
};

struct InspectedFile {
  bool opened = false;
  std::string error;
  std::string formatName;
  double duration = 0;  // seconds, as the header states it
  std::vector<InspectedStream> streams;
  AsfHeaderFields header;

  const InspectedStream* Video() const;
  const InspectedStream* Audio() const;
};

InspectedFile InspectAsf(const std::string& path);

// Where reading starts after a seek of the video stream to `seconds` (backwards to a key frame).
struct SeekLanding {
  bool seeked = false;
  bool keyFrame = false;  // of the first video packet read
  double time = -1;       // seconds, of the first video packet read
  int64_t packet = -1;    // file offset of the data packet it starts in
  int decodedFrames = 0;  // of up to ten video packets from there
  int decodeErrors = 0;
};
SeekLanding SeekVideo(const std::string& path, double seconds);

}  // namespace test_support
