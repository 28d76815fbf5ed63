// Macroblocks of P pictures: motion search, mode decision (skipped or coded), residual coding
// and reconstruction; and their bitstream.
#pragma once

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/entropy.h"
#include "codecs/vc1/interlaced_mv_data.h"
#include "codecs/vc1/intra_coder.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/mb_quantizer.h"
#include "codecs/vc1/motion_search.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/residual_coder.h"

namespace vantrel::vc1 {

// Field P pictures with one reference field: their macroblock syntax (MBMODETAB, ICBPTAB,
// the interlaced MVDATA) and MV prediction.
struct FieldPictureCode {
  bool active = false;
  // The reference is the field of the other parity: it lies half a line off, so the
  // prediction is taken mvOffsetY quarter pels (luma and chroma alike) from where the MV sent
  // points; with a positive offset the MVs' vertical range moves up by one.
  bool oppositeField = false;
  int mvOffsetY = 0;
  // Two reference fields (mvCode.twoReferences): the one of the other parity, and its offset
  // as mvOffsetY's; `reference` of the sources is the one of the same parity.
  const Picture* oppositeReference = nullptr;
  int oppositeOffsetY = 0;
  bool mixedMv = false;       // 4MV macroblocks: MBMODE from the mixed tables, 4MVBP
  int blockPatternTable = 0;  // 4MVBPTAB
  int mbModeTable = 0;
  int cbpTable = 0;
  InterlacedMvCode mvCode;
};

struct InterPictureParams {
  Quantizer quantizer;
  SearchParams search;
  bool fastUvMc = false;
  int cbpTable = 0;  // CBPTAB
  int acSet = 0;     // the inter coding set chosen by TRANSACFRM
  ResidualParams residual;
  int ttIndex = 0;           // the TTMB/TTBLK/SUBBLKPAT tables: (PQUANT > 4) + (PQUANT > 12)
  IntraPictureParams intra;  // intra macroblocks of the picture
  bool mixedMv = false;      // 4MV macroblocks allowed (a MVTYPEMB plane is sent)
  bool rdModes = true;       // the costs of the modes count their bits; otherwise distortion only
  int rdLambda = 1;          // squared-error units per bit
  // Pictures that PQUANT 31 leaves too big: rdLambda (and the search's lambda by its root)
  // multiplied by it.
  int lambdaBoost = 1;
  DquantPlan dquant;  // how the macroblocks' quantisers are signalled
  // A skipped macroblock (the predicted MV, no residual) competes with the coded ones on
  // rate and distortion.
  bool skipWhereCheaper = false;
  FieldPictureCode field;
};

// Sets the quantiser a macroblock is coded with, and the costs that follow it.
void SetQuantizer(InterPictureParams& params, const Quantizer& q);
// The macroblock sends its quantiser: it is intra or has coefficients.
bool CarriesQuantizer(const MbCode& code);

struct InterSources {
  const Picture& source;
  const Picture& reference;
  Picture& recon;
  PictureGrids& grids;
  SignedPicture* signedOut;  // null without overlap smoothing
};

// Chooses between a skipped, an inter and an intra macroblock, and commits the choice to the
// picture and its grids.
void CodeMbOfP(const InterSources& pics, int mbX, int mbY, const InterPictureParams& params,
               MbCode& code);

// Which bitplanes went raw: their bits then lead each macroblock's layer.
struct RawPlanes {
  bool mvType = false;
  bool skip = false;
};

// A skipped 1MV macroblock in a picture of skipped macroblocks: every predictor, and so every
// MV, is zero, and the reference is copied.
void SkipMb(const InterSources& pics, int mbX, int mbY, MbCode& code);

void WriteInterMb(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                  RawPlanes raw, EscapeState& escape);

// The pieces of an inter macroblock, for the pictures that form their predictions otherwise:
// the residual of each block against the candidate's prediction (the pattern symbol is
// returned and kept in the code), then the residual added and the block states filled, with
// the MV in quarter pel.
int CodeMbResidual(const Picture& source, int mbX, int mbY, const InterPictureParams& params,
                   MbCandidate* c);
void FinishInterMb(const Picture& source, int mbX, int mbY, const InterPictureParams& params,
                   int mvx, int mvy, MbCandidate* c);
// The transform types and coefficients of the coded blocks.
void WriteInterBlocks(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                      EscapeState& escape);
// An intra macroblock of a P or B picture, after its MVDATA: quantiser, ACPRED, coded pattern
// and blocks.
void WriteIntraMbAfterMvData(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                             EscapeState& escape);
// Intra (and 4MV) candidates are worth their analysis after this inter one.
bool WorthTryingOthers(const MbCandidate& inter, const InterPictureParams& params);
// The mean of the middle two, truncated: the chroma MV of a macroblock of four inter MVs.
int Median4(int a, int b, int c, int d);

}  // namespace vantrel::vc1
