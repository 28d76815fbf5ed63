// A VC-1 Main-profile (WMV3) video encoder: YUV 4:2:0 frames in, one compressed picture per
// packet out, with the four-byte sequence header as codec private data.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "codecs/vc1/picture.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

struct Context;
struct Quantizer;
class Prefilter;
class RateControl;

enum class PictureType { kIntra, kInter };

struct PictureStats {
  int intraMbs = 0;
  int interMbs = 0;
  int skippedMbs = 0;
  int fourMvMbs = 0;        // of the inter and skipped ones
  int smallTransforms = 0;  // inter blocks coded with 8x4, 4x8 or 4x4 transforms
};

struct Packet {
  std::vector<uint8_t> data;
  int64_t pts = 0;
  bool key = false;
  PictureType type = PictureType::kIntra;
  int quantizer = 0;  // PQUANT of the picture
  PictureStats stats;
};

enum class Status {
  kOk,
  kAgain,  // receive the waiting packets first / nothing to receive yet
  kEnd,    // flushed: no more packets
};

class Encoder {
 public:
  // Null, with the reason in *error, for settings the encoder cannot honour.
  static std::unique_ptr<Encoder> Create(const Settings& settings, std::string* error);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  std::array<uint8_t, 4> SequenceHeader() const;
  // A null frame ends the stream.
  Status SendFrame(const FrameView* frame, int64_t pts);
  Status ReceivePacket(Packet* packet);
  // The decoder's picture of the last frame coded, at the macroblock-aligned size.
  const Picture& Reconstruction() const;
  // After a first pass: what the second pass reads.
  std::string FirstPassStats() const;

 private:
  explicit Encoder(const Settings& settings);
  std::vector<uint8_t> Code(bool intra, const Quantizer& q);

  std::unique_ptr<Context> ctx_;
  std::unique_ptr<RateControl> rate_;
  std::deque<Packet> queue_;
  bool ended_ = false;
  bool rndBefore_ = true;  // so that a picture can be coded again
  double intraCost_ = 0;   // bytes x step of the last I picture
  std::unique_ptr<Prefilter> prefilter_;
};

}  // namespace vantrel::vc1
