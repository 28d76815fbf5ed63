// Intra macroblocks, of I pictures and within P pictures: analysis (transform, quantisation,
// DC/AC prediction, reconstruction) and their bitstream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
  // Intra blocks of P pictures code samples around 128, predict only from intra neighbours
  // and always use the inter scan.
  bool inPPicture = false;
  // I pictures under overlap smoothing code samples around 128 too, and the DC of a missing
  // neighbour is 0.
  bool overlapped = false;
  // Advanced-profile I pictures: samples around 128 always, the DC predicted from the
  // neighbours inside the picture only, and no AC prediction for a block without any.
  bool advanced = false;
  // Interlaced frames (I pictures, and intra macroblocks of P pictures, which then scan as I
  // pictures do): blocks without AC prediction take the interlaced scan.
  bool interlacedFrame = false;
  // Steps taken off every AC magnitude before rounding: I pictures that PQUANT 31 leaves too
  // big keep only their larger coefficients.
  float acDeadZone = 0;
  // Intra blocks of field P pictures: the interlaced scan, with or without AC prediction.
  bool interlacedScan = false;
  // Above 0: the AC levels chosen on rate and distortion at this lambda (squared error per bit).
  int rdLambda = 0;
};

// A macroblock's coding and reconstruction, before it becomes part of the picture.
struct MbCandidate {
  MbCode code;
  uint8_t luma[16 * 16];
  uint8_t chroma[2][8 * 8];
  BlockInfo infos[6];
  int64_t sse = 0;  // against the source
  // Intra blocks: the transform's output around 128, before clamping, for overlap smoothing.
  int16_t signedLuma[16 * 16];
  int16_t signedChroma[2][8 * 8];

  // Back to a new candidate's state, in place, for what an analysis fills in only in part; the
  // analyses write the sample arrays in full, so those are left as they are.
  void Clear() {
    std::construct_at(&code);
    for (BlockInfo& info : infos)
      std::construct_at(&info);
    sse = 0;
  }
  uint8_t* Block(int k) { return k < 4 ? luma + (k >> 1) * 128 + (k & 1) * 8 : chroma[k - 4]; }
  const uint8_t* Block(int k) const {
    return k < 4 ? luma + (k >> 1) * 128 + (k & 1) * 8 : chroma[k - 4];
  }
  static int Stride(int k) { return k < 4 ? 16 : 8; }
  int16_t* Signed(int k) {
    return k < 4 ? signedLuma + (k >> 1) * 128 + (k & 1) * 8 : signedChroma[k - 4];
  }
  const int16_t* Signed(int k) const {
    return k < 4 ? signedLuma + (k >> 1) * 128 + (k & 1) * 8 : signedChroma[k - 4];
  }
};

// The signed samples of the intra blocks of a picture, at the macroblock-aligned size.
struct SignedPicture {
  std::vector<int16_t> planes[3];
  int width[3] = {};
  SignedPicture() = default;
  SignedPicture(int mbWidth, int mbHeight) {
    for (int c = 0; c < 3; ++c) {
      width[c] = mbWidth * (c == 0 ? 16 : 8);
      planes[c].resize(static_cast<size_t>(width[c]) * mbHeight * (c == 0 ? 16 : 8));
    }
  }
  int16_t* Row(int c, int y) { return planes[c].data() + static_cast<size_t>(y) * width[c]; }
};

void AnalyzeIntraMb(const Picture& source, int mbX, int mbY, const IntraPictureParams& params,
                    const PictureGrids& grids, MbCandidate* out);
// Puts the candidate's samples into `recon` and its block states into the grids.
// Puts the signed samples of its intra blocks into `signedOut` when that is not null.
void CommitMb(const MbCandidate& c, int mbX, int mbY, PictureGrids& grids, Picture& recon,
              SignedPicture* signedOut);

// The macroblock layer of an I-picture macroblock.
void WriteIntraMb(BitWriter& out, const MbCode& code, const IntraPictureParams& params,
                  EscapeState& escape);
// DC differentials and AC coefficients of the six blocks of an intra macroblock.
void WriteIntraBlocks(BitWriter& out, const MbCode& code, const IntraPictureParams& params,
                      EscapeState& escape);

// Samples of one 8x8 block at (x, y) of a plane.
void LoadBlock(const Plane& plane, int x, int y, int16_t out[64]);
// The position in its plane of block k of a macroblock.
inline int BlockX(int k, int mbX) {
  return k < 4 ? mbX * 16 + (k & 1) * 8 : mbX * 8;
}
inline int BlockY(int k, int mbY) {
  return k < 4 ? mbY * 16 + (k >> 1) * 8 : mbY * 8;
}
int64_t BlockSse(const Plane& source, int x, int y, const uint8_t* block, int stride);

}  // namespace vantrel::vc1
