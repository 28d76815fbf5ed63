// Frames of an interlaced sequence coded as two field pictures, the top field first, both in
// the frame's packet. Each field is a picture of its own of half the frame's rows.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/context.h"
#include "codecs/vc1/inter_coder.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

// FPTYPE: the types of the first and second field.
constexpr int kFieldsII = 0;
constexpr int kFieldsIP = 1;
constexpr int kFieldsPP = 3;
constexpr int kFieldsBB = 4;
constexpr int kFieldsBBi = 5;  // a B field, then a BI field

// The settings of one field of a sequence: a progressive picture of half the frame's rows.
Settings FieldPictureSettings(const Settings& sequence);

// What a macroblock of an anchor's field hands to the direct mode of the B fields before it:
// its MV (the chroma MV source of a 4MV macroblock, 0 when intra), and whether that refers
// to the field of the other parity.
struct FieldAnchorMv {
  int x = 0;
  int y = 0;
  bool opposite = false;
};
using FieldAnchorMvs = std::vector<FieldAnchorMv>;

// Macroblock rows of one field: decoders give a frame an even number of rows for fields.
int FieldMbHeight(int frameMbHeight);

// The rows of one field (parity 0 top, 1 bottom) of every plane of `frame`; `field` rows past
// the frame's repeat its last row of that field.
void ExtractField(const Picture& frame, int parity, Picture& field);
// The field's rows back into their frame rows; its rows past the frame's are dropped.
void InsertField(const Picture& field, int parity, Picture& frame);

// One field of a reference frame as a field picture predicts from it, of the frame's coded
// size: past its coded columns a decoder repeats the outermost one; past its coded rows the
// field's own outermost row when the frame was coded interlaced (fields or an interlaced
// frame), else the frame's outermost row, which may belong to the other field.
void ReferenceField(const Picture& frame, int parity, bool interlacedFrame, int codedWidth,
                    int codedHeight, Picture& field);

struct FieldPair {
  std::vector<uint8_t> first;  // the top field's picture unit
  std::vector<uint8_t> second;
};

// The picture header of a P field up to the tables of its macroblock layer: one reference
// field, of the same parity or (code.oppositeField) of the other.
void WriteFieldInterHeader(BitWriter& out, const Context& field, const Quantizer& q,
                           const FieldPictureCode& code);

class FieldCoder {
 public:
  FieldCoder(const Settings& settings, int mbWidth, int mbHeight);

  // Codes frame.source as a key frame: an I top field, and a bottom field predicted from it
  // (intra too in all-intra streams); frame.recon holds the decoder's frame afterwards.
  FieldPair CodeIntraFrame(Context& frame, const Quantizer& q);
  // Codes frame.source as two P fields, each predicted from the field of its own parity a
  // frame back (on interlaced test material that beat the nearer field of the other parity,
  // whose half-line offset blurs still detail); with fieldTwoReferences each macroblock
  // chooses between that one and the nearest field of the other parity. referenceInterlaced:
  // the reference frame was coded interlaced.
  FieldPair CodeInterFrame(Context& frame, const Quantizer& q, bool referenceInterlaced);

  // The macroblocks of both fields of the last frame, the top field's first, and the
  // quantisers by macroblock of its last field.
  const std::vector<MbCode>& Codes() const { return codes_; }
  const DquantPlan& Dquant() const { return field_.dquant; }
  // Of the last frame, per field (top first): for the B fields before it.
  const FieldAnchorMvs* AnchorMvs() const { return anchorMvs_; }

 private:
  // The field just coded into its rows of frame.recon, and its macroblocks into Codes().
  void Keep(Context& frame, int parity);

  Settings sequence_;
  Context field_;
  Picture opposite_;  // the second reference field, with fieldTwoReferences
  std::vector<MbCode> codes_;
  FieldAnchorMvs anchorMvs_[2];
};

}  // namespace vantrel::vc1
