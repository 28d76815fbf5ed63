// Intra macroblocks of I pictures: analysis (transform, quantisation, DC/AC prediction,
// reconstruction) and their bitstream.
#pragma once

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/entropy.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/quantizer.h"

namespace vantrel::vc1 {

struct IntraPictureParams {
  Quantizer quantizer;
  int dcTable = 0;  // TRANSDCTAB
  int lumaSet = 0;  // AC coding sets chosen by TRANSACFRM2 / TRANSACFRM
  int chromaSet = 0;
};

// Codes macroblock (mbX, mbY) of an I picture from `source` into `code`, and writes its
// reconstruction into `recon`.
void AnalyzeIntraMb(const Picture& source, int mbX, int mbY, const IntraPictureParams& params,
                    PictureGrids& grids, MbCode& code, Picture& recon);

void WriteIntraMb(BitWriter& out, const MbCode& code, const IntraPictureParams& params,
                  EscapeState& escape);

// Samples of one 8x8 block at (x, y) of a plane.
void LoadBlock(const Plane& plane, int x, int y, int16_t out[64]);
void StoreBlockClamped(Plane& plane, int x, int y, const int16_t in[64], int offset);

}  // namespace vantrel::vc1
