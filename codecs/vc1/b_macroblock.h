// Macroblocks of B pictures: direct, forward, backward and interpolated prediction from the
// anchors on either side, skipped and intra macroblocks; the MV prediction of B pictures; and
// their bitstream.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/entropy.h"
#include "codecs/vc1/inter_coder.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

enum class BMode : uint8_t { kDirect, kForward, kBackward, kInterpolated };

struct BMv {
  int x = 0;  // quarter pel
  int y = 0;
};

struct BMbCode {
  MbCode code;  // kind, coded pattern and blocks
  BMode mode = BMode::kDirect;
  // Forward and backward MV differentials, in the picture's MV units.
  int fdx = 0, fdy = 0, bdx = 0, bdy = 0;
};

struct BPictureParams {
  InterPictureParams inter;  // quantiser, residual, intra and search parameters
  int fraction = 128;        // BFRACTION in 1/256
  bool advanced = false;     // the Advanced profile, whose MV predictors are pulled back less
};

struct BSources {
  const Picture& source;
  const Picture& past;    // the anchor before, predicted from forward
  const Picture& future;  // the anchor after, predicted from backward
  Picture& recon;
  PictureGrids& grids;
  const std::vector<BMv>& anchorMvs;  // per macroblock of the anchor after, for direct MVs
  // The MVs each macroblock leaves for the prediction of later ones, per direction.
  std::vector<BMv>& forward;
  std::vector<BMv>& backward;
};

// The MV an anchor's macroblock hands to the direct mode of B pictures: its MV, the chroma
// MV source of a 4MV macroblock, 0 when intra.
BMv AnchorMv(const MbCode& code, const PictureGrids& grids, int mbX, int mbY);

// Chooses the macroblock's mode and commits it to the picture, its grids and the MV stores.
void CodeMbOfB(const BSources& pics, int mbX, int mbY, const BPictureParams& params, BMbCode& code);

// Which bitplanes went raw: their bits then lead each macroblock's layer.
struct RawBPlanes {
  bool direct = false;
  bool skip = false;
};

void WriteBMb(BitWriter& out, const BMbCode& code, const BPictureParams& params, RawBPlanes raw,
              EscapeState& escape);

}  // namespace vantrel::vc1
