// Frames between two anchors of a field-coded sequence coded as two B field pictures (FPTYPE
// B/B), the top field first. Each field predicts forward from the two latest fields before it
// (for the bottom field that is the top field of its own frame, as decoders have it) and
// backward from the two fields of the anchor after, which must itself be a field pair: its
// fields hand their MVs to the direct mode. No other picture predicts from B fields. A second
// field that predicts poorly may be coded intra instead, as a BI field (FPTYPE B/BI).
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/b_field_macroblock.h"
#include "codecs/vc1/context.h"
#include "codecs/vc1/field_coder.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

struct BFieldReferences {
  const Picture& past;  // the anchor before
  bool pastInterlaced;  // ... was coded as fields or as an interlaced frame
  const Picture& future;
  const FieldAnchorMvs* anchorMvs;  // [2], of `future`'s fields
  int num;                          // the frame lies num/den of the way from past to future
  int den;
};

class BFieldCoder {
 public:
  BFieldCoder(const Settings& settings, int mbWidth, int mbHeight);

  // Codes frame.source as two B fields into frame.recon and returns both fields' units,
  // counting the inter macroblocks by mode into modes[BMode]. frame.rnd is left as it is.
  std::vector<uint8_t> CodeFrame(Context& frame, const BFieldReferences& refs, const Quantizer& q,
                                 int modes[4]);

  // The macroblocks of both fields of the last frame, the top field's first.
  const std::vector<MbCode>& Codes() const { return codes_; }
  const DquantPlan& Dquant() const { return field_.dquant; }
  // The last frame's second field was coded as a BI field: intra, as an I field is.
  bool IntraSecondField() const { return intraSecondField_; }

 private:
  // A B field analysed and reconstructed, its bitstream not yet written: the header of the
  // first field carries the types of both.
  struct BFieldPlan {
    BFieldPictureParams params;
    std::vector<BFieldMbCode> codes;
    std::vector<uint8_t> forward;  // FORWARDMB
    bool rnd = false;
    int modes[4] = {};
  };

  BFieldPlan AnalyzeField(Context& frame, const BFieldReferences& refs, const Quantizer& q);
  std::vector<uint8_t> WriteField(const BFieldPlan& plan, const BFieldReferences& refs,
                                  int pairType) const;
  // A second field mostly of intra macroblocks coded as a BI field too; its units where that
  // costs less in bits and error (field_ then holds it), otherwise nothing.
  std::vector<uint8_t> TryIntraSecondField(const BFieldPlan& plan, const BFieldReferences& refs,
                                           const Quantizer& q);

  Settings sequence_;
  Context field_;
  Picture references_[2][2];  // per direction: the field of the same parity, the other one
  BlockGrid mvs_[2];
  std::vector<MbCode> codes_;
  bool intraSecondField_ = false;
};

}  // namespace vantrel::vc1
