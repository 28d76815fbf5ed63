// The encoder's state between pictures.
#pragma once

#include <cstddef>
#include <vector>

#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/intra_coder.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/mb_quantizer.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

struct Context {
  Settings settings;
  int mbWidth = 0;
  int mbHeight = 0;
  Picture source;     // the frame being coded, at the macroblock-aligned size
  Picture recon;      // its reconstruction, as the decoder will have it
  Picture reference;  // the previous reconstruction, predicted from by P pictures
  PictureGrids grids;
  SignedPicture signedSamples;  // intra blocks before overlap smoothing
  std::vector<MbCode> codes;    // one per macroblock, raster order
  bool rnd = true;              // rounding control of P pictures, flipped on each
  int framesSinceKey = 0;
  // Quantisers by macroblock of the picture being coded: how they are signalled, the index of
  // each macroblock, and the share of macroblocks that carried one in the last P picture.
  DquantPlan dquant;
  std::vector<uint8_t> mbQuant;
  double codedShare = 1;
  double codedShareB = 1;  // the same of the last B picture
  int fieldMbs = 0;        // of the last I or interlaced P picture
  int fieldMvMbs = 0;      // of the last interlaced P picture
  int fourMvMbs = 0;       // the same; their codes say 1MV, as B pictures read their block 0
  // Pictures that PQUANT 31 leaves too big: P pictures' rate-distortion lambdas are
  // multiplied by it, I pictures' AC dead zone widens with it.
  int lambdaBoost = 1;
  bool interlacedFrame = false;  // the picture being coded is an interlaced frame
  // Coding one field of a frame: FPTYPE of the frame, and whether this is its second field,
  // whose header starts at PQINDEX. -1: a frame picture.
  int fieldPairType = -1;
  bool secondField = false;
  bool oppositeField = false;  // a P field predicted from the field of the other parity
  // A field's settings are those of a progressive picture; its sequence's are these.
  const Settings* sequence = nullptr;
  // A P field with two reference fields: the one of the other parity (`reference` holds the
  // one of the same parity); null with one reference.
  const Picture* oppositeReference = nullptr;

  Context(const Settings& s, int mbW, int mbH)
      : settings(s),
        mbWidth(mbW),
        mbHeight(mbH),
        source(mbW, mbH),
        recon(mbW, mbH),
        reference(mbW, mbH),
        grids(mbW, mbH),
        signedSamples(mbW, mbH),
        codes(static_cast<size_t>(mbW) * mbH) {}
  MbCode& Code(int mbX, int mbY) { return codes[static_cast<size_t>(mbY) * mbWidth + mbX]; }
  size_t MbIndex(int mbX, int mbY) const { return static_cast<size_t>(mbY) * mbWidth + mbX; }
};

}  // namespace vantrel::vc1
