#include "codecs/vc1/b_picture_coder.h"

#include "codecs/vc1/activity.h"
#include "codecs/vc1/advanced_headers.h"
#include "codecs/vc1/b_fraction.h"
#include "codecs/vc1/bitplane.h"
#include "codecs/vc1/loop_filter.h"
#include "codecs/vc1/mb_quantizer.h"
#include "codecs/vc1/picture_coder.h"
#include "codecs/vc1/range_reduction.h"
#include "codecs/vc1/wavefront.h"

namespace vantrel::vc1 {

namespace {

// B pictures have two MV modes: quarter-pel bicubic, or half-pel bilinear.
BPictureParams BParams(const Context& ctx, const BReferences& refs, const Quantizer& q) {
  BPictureParams p;
  p.inter = InterParams(ctx, q);
  p.fraction = BFractionOf(refs.num, refs.den).scale;
  SearchParams& search = p.inter.search;
  const bool bilinear = ctx.settings.precision == MotionPrecision::kHalfPelBilinear;
  search.quarterPel = !bilinear;
  search.filter = bilinear ? LumaFilter::kBilinear : LumaFilter::kBicubic;
  search.fractional = !(bilinear && ctx.rnd);
  // The trial of B pictures decides the groups: their MVs keep the full refinement.
  search.everyQuarterPel = true;
  p.inter.mixedMv = false;
  p.advanced = ctx.settings.profile == Profile::kAdvanced;
  return p;
}

void WriteBHeader(BitWriter& out, const Context& ctx, const BReferences& refs,
                  const BPictureParams& p) {
  if (p.advanced) {
    WriteAdvancedBPictureStart(out, ctx.settings, ctx.rnd);
  } else {
    out.Put(0, 2);  // FRMCNT
    if (RangeReductionAllowed(ctx.settings))
      out.PutBit(false);  // RANGEREDFRM: B pictures are never reduced
    out.Put(0, 2);        // PTYPE: B
  }
  out.Put(BFractionOf(refs.num, refs.den).code);
  WriteQuantizer(out, p.inter.quantizer);
  WriteMvRange(out, ctx.settings);
  out.PutBit(p.inter.search.quarterPel);  // MVMODE
}

}  // namespace

std::vector<uint8_t> CodeBPicture(Context& ctx, const BReferences& refs, const Quantizer& q,
                                  int modes[4]) {
  PlanMbQuantizers(ctx, q, kDquantBidirectional);
  const BPictureParams params = BParams(ctx, refs, q);
  const size_t count = ctx.codes.size();
  std::vector<BMv> forward(count);
  std::vector<BMv> backward(count);
  std::vector<BMbCode> codes(count);
  const BSources pics{ctx.source, refs.past,      refs.future, ctx.recon,
                      ctx.grids,  refs.anchorMvs, forward,     backward};
  std::vector<uint8_t> skips(count);
  std::vector<uint8_t> directs(count);
  // MV prediction reads the top-right neighbour too.
  RunWavefront(ctx.mbWidth, ctx.mbHeight, ctx.settings.threads, 2, [&](int mbX, int mbY) {
    const size_t at = static_cast<size_t>(mbY) * ctx.mbWidth + mbX;
    BMbCode& code = codes[at];
    if (params.inter.dquant.active) {
      BPictureParams mb = params;
      SetQuantizer(mb.inter, MbQuantizer(params.inter.dquant, q, ctx.mbQuant[at]));
      CodeMbOfB(pics, mbX, mbY, mb, code);
    } else {
      CodeMbOfB(pics, mbX, mbY, params, code);
    }
    ctx.codes[at] = code.code;
    skips[at] = code.code.kind == MbKind::kSkipped;
    directs[at] = code.code.kind != MbKind::kIntra && code.mode == BMode::kDirect;
  });
  BitWriter out;
  WriteBHeader(out, ctx, refs, params);
  RawBPlanes raw;
  raw.direct = WriteBitplane(out, directs, ctx.mbWidth, ctx.mbHeight);
  raw.skip = WriteBitplane(out, skips, ctx.mbWidth, ctx.mbHeight);
  out.Put(static_cast<uint32_t>(params.inter.search.mvTable), 2);
  out.Put(static_cast<uint32_t>(params.inter.cbpTable), 2);
  if (SequenceHasDquant(ctx.settings))
    WriteVopDquant(out, ctx.dquant);
  if (ctx.settings.variableTransform)
    out.Put(0, 1);  // TTMBF = 0: transform types by macroblock and block
  out.Put(0, 1);    // TRANSACFRM = 0
  out.Put(0, 1);    // TRANSDCTAB = 0
  // Pictures with quantisers by macroblock size their level escapes with the short code.
  EscapeState escape(q.index < 8 || params.inter.dquant.active);
  int64_t lastStart = 0;
  int carrying = 0;
  for (const BMbCode& code : codes) {
    if (code.code.kind != MbKind::kIntra)
      ++modes[static_cast<int>(code.mode)];
    lastStart = out.BitCount();
    WriteBMb(out, code, params, raw, escape);
    carrying += CarriesQuantizer(code.code);
  }
  ctx.codedShareB = static_cast<double>(carrying) / static_cast<double>(codes.size());
  if (params.advanced)
    EndUnit(out);
  std::vector<uint8_t> bytes = out.Finish();
  // With raw planes the decoder stops before a macroblock that starts in the last bit.
  if ((raw.direct || raw.skip) && static_cast<int64_t>(bytes.size()) * 8 - lastStart <= 1)
    bytes.push_back(0);
  // B pictures filter every block edge, as I pictures do, and are never overlap-smoothed.
  if (ctx.settings.loopFilter)
    LoopFilterIntraPicture(ctx.recon, q.pq());
  ctx.recon.ExtendEdges();
  return bytes;
}

std::vector<BMv> AnchorMvs(const Context& ctx, bool intra) {
  std::vector<BMv> mvs(ctx.codes.size());
  if (intra)
    return mvs;
  for (int mbY = 0; mbY < ctx.mbHeight; ++mbY) {
    for (int mbX = 0; mbX < ctx.mbWidth; ++mbX) {
      const size_t at = static_cast<size_t>(mbY) * ctx.mbWidth + mbX;
      mvs[at] = AnchorMv(ctx.codes[at], ctx.grids, mbX, mbY);
    }
  }
  return mvs;
}

}  // namespace vantrel::vc1
