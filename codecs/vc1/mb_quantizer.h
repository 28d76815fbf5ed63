// Quantisers by macroblock in P and B pictures: how a picture signals them (VOPDQUANT in the
// picture header, MQUANT in the macroblock layer), the quantiser each macroblock then has, and
// the choice of the signalling that follows a wanted quantiser per macroblock best for its bits.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/quantizer.h"

namespace vantrel::vc1 {

// DQPROFILE: which macroblocks take the alternative quantiser.
enum class DquantProfile : uint8_t { kFourEdges, kDoubleEdge, kSingleEdge, kAllMbs };

// Picture edges, as bits.
constexpr int kEdgeLeft = 1;
constexpr int kEdgeTop = 2;
constexpr int kEdgeRight = 4;
constexpr int kEdgeBottom = 8;

struct DquantPlan {
  bool active = false;  // DQUANTFRM
  DquantProfile profile = DquantProfile::kAllMbs;
  int edgeCode = 0;      // DQSBEDGE / DQDBEDGE
  bool bilevel = false;  // all macroblocks: one bit choosing PQUANT or ALTPQUANT
  int altIndex = 0;      // ALTPQUANT, when the profile has one
  int pq = 0;            // PQUANT of the picture

  // Edge profiles: the edges of the picture (kEdge* bits) whose macroblocks take ALTPQUANT.
  int Edges() const;
  // Every coded macroblock sends its quantiser as MQDIFF / ABSMQ.
  bool PerMb() const { return active && profile == DquantProfile::kAllMbs && !bilevel; }
};

// VOPDQUANT, in P and B pictures (and Advanced-profile I pictures) of a sequence with DQUANT = 1.
void WriteVopDquant(BitWriter& out, const DquantPlan& plan);
// The MQUANT elements of a macroblock that carries a quantiser (intra, or with coefficients).
void WriteMquant(BitWriter& out, const DquantPlan& plan, int mquant);

// The quantiser of a coded macroblock whose index is `mquant`: the picture's, HALFQP included,
// unless it comes from the dquant syntax, which never takes HALFQP.
Quantizer MbQuantizer(const DquantPlan& plan, const Quantizer& picture, int mquant);

// The signalling that comes closest to the wanted steps for the fewest bits, and the quantiser
// index of every macroblock under it. `wanted` holds, per macroblock in raster order, the
// log2 of its wanted step over the picture's; `codedShare` is the expected share of macroblocks
// that carry a quantiser.
DquantPlan PlanDquant(const std::vector<float>& wanted, int mbWidth, int mbHeight,
                      const Quantizer& picture, double codedShare, std::vector<uint8_t>* mquant);

}  // namespace vantrel::vc1
