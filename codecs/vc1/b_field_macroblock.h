// Macroblocks of B field pictures: direct, forward, backward and interpolated prediction, each
// direction from either of its two reference fields, forward or backward with four MVs (in
// mixed-MV pictures), and intra macroblocks; the MV prediction
// of B fields; and their bitstream (MBMODE first, the FORWARDMB bit, BMVTYPE, MVDATA with the
// predictor flag). There are no skipped macroblocks.
#pragma once

#include <vector>

#include "codecs/vc1/b_macroblock.h"
#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/field_coder.h"
#include "codecs/vc1/inter_coder.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/mv_prediction.h"
#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

constexpr int kForward = 0;
constexpr int kBackward = 1;

struct BFieldMbCode {
  MbCode code;  // kind (intra or inter), coded pattern, blocks, quantiser; fourMv
  BMode mode = BMode::kDirect;
  // Per direction: the MV differential in the picture's MV units and the predictor flag.
  int dx[2] = {};
  int dy[2] = {};
  bool flag[2] = {};
  // 4MV macroblocks (forward or backward only): the same per 8x8 luma block.
  int blockDx[4] = {};
  int blockDy[4] = {};
  bool blockFlag[4] = {};
};

struct BFieldPictureParams {
  InterPictureParams inter;  // quantiser, residual, intra, search; field.* the code tables
  int fraction = 128;        // BFRACTION in 1/256
  bool secondField = false;
  FieldMvScale scale[2];  // the scaling of neighbours' MVs, per direction
};

struct BFieldSources {
  const Picture& source;
  // Per direction: [0] the reference field of the same parity, [1] the other one.
  const Picture* references[2][2];
  Picture& recon;
  PictureGrids& grids;
  const FieldAnchorMvs& anchor;  // of the same field of the anchor after
  // Per direction, per 8x8 luma block: the MVs each macroblock leaves for the prediction of
  // later ones, with their field, and the intra macroblocks that leave none.
  BlockGrid* mvs[2];
};

// Chooses the macroblock's mode and commits it to the field, its grids and the MV stores.
void CodeBFieldMb(const BFieldSources& pics, int mbX, int mbY, const BFieldPictureParams& params,
                  BFieldMbCode& code);

// rawForward: the FORWARDMB plane went raw, its bit leads every inter macroblock.
void WriteBFieldMb(BitWriter& out, const BFieldMbCode& code, const BFieldPictureParams& params,
                   bool rawForward, EscapeState& escape);

// The MBMODETAB, ICBPTAB, IMVTAB and 4MVBPTAB that code the macroblocks in the fewest bits.
void ChooseBFieldTables(const std::vector<BFieldMbCode>& codes, FieldPictureCode* field);

}  // namespace vantrel::vc1
