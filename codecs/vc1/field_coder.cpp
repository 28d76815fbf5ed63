/*
 * Codes one interlaced frame as two field pictures, using a single field-sized Context for both in
 * turn. For each field the source rows are pulled out of the frame, a predicted field gets its
 * references from the previous frame or from the field just coded, the picture coder runs, and
 * Keep puts the result back into frame.recon. The top field has to be coded and kept before the
 * bottom one is set up, because the bottom one may predict from it. The edges of frame.recon are
 * extended once both fields are in place.
 */
#include "codecs/vc1/field_coder.h"

#include <algorithm>
#include <cstring>

#include "codecs/vc1/advanced_headers.h"
#include "codecs/vc1/b_macroblock.h"
#include "codecs/vc1/interlaced_mv_data.h"
#include "codecs/vc1/picture_coder.h"

namespace vantrel::vc1 {

// A field is coded as a progressive picture; only its picture header tells it from one.
Settings FieldPictureSettings(const Settings& s) {
  Settings field = s;
  field.interlaced = false;
  field.height = s.height / 2;
  return field;
}

namespace {

FieldAnchorMvs AnchorMvsOf(const Context& field) {
  FieldAnchorMvs mvs(field.codes.size());
  const BlockGrid& luma = field.grids.planes[0];
  for (int mbY = 0; mbY < field.mbHeight; ++mbY) {
    for (int mbX = 0; mbX < field.mbWidth; ++mbX) {
      const size_t at = field.MbIndex(mbX, mbY);
      const MbCode& code = field.codes[at];
      // Intra macroblocks keep the zero MV and the same-parity flag that FieldAnchorMv starts
      // with.
      if (code.kind == MbKind::kIntra)
        continue;
      const BMv mv = AnchorMv(code, field.grids, mbX, mbY);
      FieldAnchorMv& out = mvs[at];
      out.x = mv.x;
      out.y = mv.y;
      // With two references each block says its field; the decoder goes by most of the four.
      int opposite = 0;
      for (int n = 0; n < 4; ++n)
        opposite += luma.At(2 * mbX + (n & 1), 2 * mbY + (n >> 1)).oppositeField;
      // At least three opposite blocks are needed, so a two-two split counts as the same parity.
      // With a single reference the whole field shares one answer.
      out.opposite = field.oppositeReference ? opposite > 2 : field.oppositeField;
    }
  }
  return mvs;
}

}  // namespace

// Rounds up so that an odd count still covers the frame: 5 macroblock rows (80 luma rows) give 3
// per field, or 48 rows for the field's 40. ExtractField fills the 8 spare rows and InsertField
// drops them.
int FieldMbHeight(int frameMbHeight) {
  return (frameMbHeight + 1) / 2;
}

void ExtractField(const Picture& frame, int parity, Picture& field) {
  for (int c = 0; c < 3; ++c) {
    const Plane& from = frame.planes[c];
    Plane& to = field.planes[c];
    const int rows = from.height() / 2;
    for (int y = 0; y < to.height(); ++y) {
      // The clamp is on the field row, before the parity is added, so padding stays in its own
      // field: with 6 frame rows and parity 1, field rows 2, 3 and later all read frame row 5.
      const int source = 2 * std::min(y, rows - 1) + parity;
      std::memcpy(to.Row(y), from.Row(source), static_cast<size_t>(to.width()));
    }
    to.ExtendEdges();
  }
}

// Touches neither the rows of the other parity nor the frame's borders, so the caller extends the
// edges itself.
void InsertField(const Picture& field, int parity, Picture& frame) {
  for (int c = 0; c < 3; ++c) {
    const Plane& from = field.planes[c];
    Plane& to = frame.planes[c];
    const int rows = std::min(to.height() / 2, from.height());
    for (int y = 0; y < rows; ++y)
      std::memcpy(to.Row(2 * y + parity), from.Row(y), static_cast<size_t>(to.width()));
  }
}

void ReferenceField(const Picture& frame, int parity, bool interlacedFrame, int codedWidth,
                    int codedHeight, Picture& field) {
  for (int c = 0; c < 3; ++c) {
    const Plane& from = frame.planes[c];
    Plane& to = field.planes[c];
    const int w = c == 0 ? codedWidth : (codedWidth + 1) / 2;
    const int frameRows = c == 0 ? codedHeight : codedHeight / 2;
    const int fieldRows = frameRows / 2;
    const int b = to.border();
    for (int y = -b; y < to.height() + b; ++y) {
      // The order of clamping and doubling decides which field the padding comes from. With 8
      // coded rows and parity 0, field row 4 reads row 2 * 3 = 6 of an interlaced frame, but
      // min(8, 7) = 7 of a progressive one, a row of the bottom field.
      const int source = interlacedFrame ? 2 * std::clamp(y, 0, fieldRows - 1) + parity
                                         : std::clamp(2 * y + parity, 0, frameRows - 1);
      const uint8_t* in = from.Row(source);
      uint8_t* out = to.Row(y);
      std::memcpy(out, in, static_cast<size_t>(w));
      std::memset(out - b, in[0], static_cast<size_t>(b));
      // Also overwrites the columns between the coded width and the plane's, so each plane of
      // `field` must be at least as wide as its coded width.
      std::memset(out + w, in[w - 1], static_cast<size_t>(to.width() - w + b));
    }
  }
}

// Sends the table numbers held in `code`, so ChooseFieldTables must have settled them before this
// runs.
void WriteFieldInterHeader(BitWriter& out, const Context& field, const Quantizer& q,
                           const FieldPictureCode& code) {
  const Settings& s = *field.sequence;
  WriteFieldPictureStart(out, field.fieldPairType, field.secondField, field.rnd);
  WriteQuantizer(out, q);
  const bool twoReferences = code.mvCode.twoReferences;
  out.PutBit(twoReferences);  // NUMREF
  // REFFIELD: 0 the field of the other parity (the nearest one before), 1 the same parity.
  if (!twoReferences)
    out.PutBit(!code.oppositeField);
  WriteMvRange(out, s);
  if (SequenceHasExtendedDmv(s))
    WriteDmvRange(out, code.mvCode.dmvRange);
  WriteMvMode(out, s.precision, code.mixedMv, q.pq());
  out.Put(static_cast<uint32_t>(code.mbModeTable), 3);
  // 3 bits reach the eight tables of two-reference pictures and 2 bits the four of the others, the
  // same ranges that ChooseFieldTables searches.
  out.Put(static_cast<uint32_t>(code.mvCode.table), twoReferences ? 3 : 2);  // IMVTAB
  out.Put(static_cast<uint32_t>(code.cbpTable), 3);
  if (code.mixedMv)
    out.Put(static_cast<uint32_t>(code.blockPatternTable), 2);  // 4MVBPTAB
}

FieldCoder::FieldCoder(const Settings& s, int mbWidth, int mbHeight)
    : sequence_(s),
      field_(FieldPictureSettings(s), mbWidth, FieldMbHeight(mbHeight)),
      opposite_(mbWidth, FieldMbHeight(mbHeight)) {
  // Points into this object, so a FieldCoder must not be copied or moved once built.
  field_.sequence = &sequence_;
}

FieldPair FieldCoder::CodeIntraFrame(Context& frame, const Quantizer& q) {
  // All-intra streams keep both fields intra; otherwise the bottom field is predicted from
  // the top one, and the frame still decodes on its own.
  const bool bottomIntra = frame.settings.keyFrameInterval <= 1;
  field_.lambdaBoost = frame.lambdaBoost;
  field_.fieldPairType = bottomIntra ? kFieldsII : kFieldsIP;
  field_.oppositeField = false;
  // The bottom field of a key frame has the top field as its one reference, even when the sequence
  // allows two.
  field_.oppositeReference = nullptr;
  codes_.clear();
  FieldPair pair;
  field_.secondField = false;
  ExtractField(frame.source, 0, field_.source);
  pair.first = CodeIntraPicture(field_, q);
  Keep(frame, 0);
  field_.secondField = true;
  ExtractField(frame.source, 1, field_.source);
  if (bottomIntra) {
    pair.second = CodeIntraPicture(field_, q);
  } else {
    // The first field's header set RNDCTRL; the picture coder flips the state first.
    field_.rnd = false;
    field_.oppositeField = true;
    // Reads only rows and columns inside the coded size, so frame.recon serves here although its
    // edges are not extended yet.
    ReferenceField(frame.recon, 0, true, CodedWidth(frame.settings), CodedHeight(frame.settings),
                   field_.reference);
    pair.second = CodeInterPicture(field_, q);
  }
  Keep(frame, 1);
  frame.recon.ExtendEdges();
  // CodeInterFrame flips this first, so a P frame that follows a key frame rounds with false.
  frame.rnd = true;
  return pair;
}

// field_ is reused, so this must run before the next field is set up. AnchorMvsOf also reads
// oppositeField and oppositeReference, which must still be as they were while the field was coded.
void FieldCoder::Keep(Context& frame, int parity) {
  InsertField(field_.recon, parity, frame.recon);
  codes_.insert(codes_.end(), field_.codes.begin(), field_.codes.end());
  anchorMvs_[parity] = AnchorMvsOf(field_);
}

FieldPair FieldCoder::CodeInterFrame(Context& frame, const Quantizer& q, bool referenceInterlaced) {
  // Flipped once per frame, not per field. If it was true it is now false; field_.rnd is then set
  // to true ahead of each field, and the picture coder's flip brings both to false.
  frame.rnd = !frame.rnd;
  field_.lambdaBoost = frame.lambdaBoost;
  field_.fieldPairType = kFieldsPP;
  field_.oppositeField = false;
  codes_.clear();
  const int codedWidth = CodedWidth(frame.settings);
  const int codedHeight = CodedHeight(frame.settings);
  FieldPair pair;
  for (int parity = 0; parity < 2; ++parity) {
    field_.secondField = parity == 1;
    // Both fields round as the frame's header says; the picture coder flips the state first.
    field_.rnd = !frame.rnd;
    ExtractField(frame.source, parity, field_.source);
    ReferenceField(frame.reference, parity, referenceInterlaced, codedWidth, codedHeight,
                   field_.reference);
    if (sequence_.fieldTwoReferences) {
      // The nearest field before of the other parity: the previous frame's bottom field for
      // the top one, this frame's top field for the bottom one.
      if (parity == 0)
        ReferenceField(frame.reference, 1, referenceInterlaced, codedWidth, codedHeight, opposite_);
      else
        ReferenceField(frame.recon, 0, true, codedWidth, codedHeight, opposite_);
    }
    field_.oppositeReference = sequence_.fieldTwoReferences ? &opposite_ : nullptr;
    (parity == 0 ? pair.first : pair.second) = CodeInterPicture(field_, q);
    Keep(frame, parity);
  }
  frame.recon.ExtendEdges();
  return pair;
}

}  // namespace vantrel::vc1
