// A VC-1 video encoder, Main profile (WMV3) or Advanced profile (WVC1): YUV 4:2:0 frames in,
// one compressed picture per packet out, with the sequence header as codec private data.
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
class RateControl;

enum class PictureType { kIntra, kInter };

struct PictureStats {
  int intraMbs = 0;
  int interMbs = 0;
  int skippedMbs = 0;
  int fourMvMbs = 0;        // of the inter and skipped ones
  int smallTransforms = 0;  // inter blocks coded with 8x4, 4x8 or 4x4 transforms
  int fieldMbs = 0;         // interlaced frame I pictures: macroblocks coded as fields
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

  // Main profile: the four-byte sequence header.
  std::array<uint8_t, 4> SequenceHeader() const;
  // What the container carries beside the stream: the four bytes of the Main profile, the
  // sequence header and entry point of the Advanced profile.
  std::vector<uint8_t> CodecPrivateData() const;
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
  // Advanced profile, a frame size that is not a whole number of macroblocks: the decoder's
  // picture, kept apart from the reference whose padding repeats the coded area.
  bool cropsReference_ = false;
  bool repeatsReference_ = false;  // the last picture's reference differs from decoded_
  Picture decoded_;
};

}  // namespace vantrel::vc1
