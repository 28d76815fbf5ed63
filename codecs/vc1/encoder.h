// A VC-1 video encoder, Main profile (WMV3) or Advanced profile (WVC1): YUV 4:2:0 frames in,
// one compressed picture per packet out, with the sequence header as codec private data.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/vc1/picture.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

class BFieldCoder;
struct Context;
class FieldCoder;
struct FrameReorder;
struct Quantizer;
class Prefilter;
class RateControl;

enum class PictureType { kIntra, kInter, kBidirectional };

struct PictureStats {
  int intraMbs = 0;
  int interMbs = 0;
  int skippedMbs = 0;
  int fourMvMbs = 0;        // of the inter and skipped ones
  int smallTransforms = 0;  // inter blocks coded with 8x4, 4x8 or 4x4 transforms
  // Quantisers by macroblock: the DQPROFILE of the picture (-1 without), whether it is the
  // two-level form, and the macroblocks that carried a quantiser other than PQUANT.
  int dquantProfile = -1;
  bool dquantBilevel = false;
  int requantizedMbs = 0;
  bool rangeReduced = false;  // an I picture coded at half range
  // B pictures: the inter and skipped macroblocks by mode (direct, forward, backward,
  // interpolated).
  int bModes[4] = {};
  int fieldMbs = 0;  // interlaced frames: macroblocks whose luma is coded as fields
  bool interlacedFrame = false;
  int fieldMvMbs = 0;      // interlaced frame P pictures: macroblocks with two field MVs
  bool fieldPair = false;  // the frame coded as two field pictures
  // Field P pictures with two reference fields: inter macroblocks by the field they predict
  // from, [0] the same parity, [1] the other.
  int fieldReferenceMbs[2] = {};
  bool intraSecondField = false;  // B frames coded as fields: the second one a BI field
};

struct Packet {
  std::vector<uint8_t> data;
  int64_t pts = 0;  // presentation time, as the frame came with it
  bool key = false;
  PictureType type = PictureType::kIntra;
  int quantizer = 0;  // PQUANT of the picture
  PictureStats stats;
  // Decode time: packets come in decode order, which differs from presentation order with B
  // pictures; never after pts.
  int64_t dts = 0;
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
  // A null frame ends the stream. With B frames or lookahead the frames are held (copied) until
  // their group is complete: packets then come later, in decode order.
  Status SendFrame(const FrameView* frame, int64_t pts);
  Status ReceivePacket(Packet* packet);
  // The decoder's picture of the frame of the last packet received, at the macroblock-aligned
  // size.
  const Picture& Reconstruction() const;
  // After a first pass: what the second pass reads.
  std::string FirstPassStats() const;

 private:
  explicit Encoder(const Settings& settings);
  std::vector<uint8_t> Code(bool intra, const Quantizer& q);
  // ctx_->source as one picture (an interlaced frame when ctx_->interlacedFrame), or as two
  // fields.
  std::vector<uint8_t> CodeFrame(bool intra, const Quantizer& q);
  std::vector<uint8_t> CodeFields(bool intra, const Quantizer& q);
  // Codes ctx.source as an I or P picture (I after all when it starts a new scene).
  Packet CodeAnchor(bool intra, int64_t pts);
  // Out of presentation order: frames wait for their group, and each receive codes one picture.
  void Hold(const FrameView* frame, int64_t pts);
  void PlanNextGroup();
  void RunJob();

  std::unique_ptr<Context> ctx_;
  std::unique_ptr<RateControl> rate_;
  std::deque<Packet> queue_;
  bool ended_ = false;
  bool rndBefore_ = true;                  // so that a picture can be coded again
  double intraCost_ = 0;                   // bytes x step of the last I picture
  std::unique_ptr<FrameReorder> reorder_;  // null when frames are coded as they come
  std::optional<int64_t> previousPts_;     // frames coded as they come: the last frame's time
  // Advanced profile, a frame size that is not a whole number of macroblocks: the decoder's
  // picture, kept apart from the reference whose padding repeats the coded area.
  bool cropsReference_ = false;
  bool repeatsReference_ = false;  // the last picture's reference differs from decoded_
  Picture decoded_;
  std::unique_ptr<Prefilter> prefilter_;
  // Interlaced sequences that code frames as fields; fieldPair_: the last Code() did.
  std::unique_ptr<FieldCoder> fields_;
  bool fieldPair_ = false;
  bool referenceInterlaced_ = false;  // the reference was coded as fields or an interlaced frame
  // Field-coded sequences with B frames: the frames between two anchors coded as fields
  // where the anchor after them is a field pair (anchorFieldPair_); pastInterlaced_: the
  // anchor before them was coded as fields or an interlaced frame.
  std::unique_ptr<BFieldCoder> bFields_;
  bool anchorFieldPair_ = false;
  bool pastInterlaced_ = false;
};

}  // namespace vantrel::vc1
