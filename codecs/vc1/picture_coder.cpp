#include "codecs/vc1/picture_coder.h"

#include "codecs/vc1/ac_tables.h"
#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/intra_coder.h"

namespace vantrel::vc1 {

namespace {

// TRANSACFRM / TRANSACFRM2 = 0: the sets follow the quantiser index.
IntraPictureParams IntraParams(const Quantizer& q) {
  IntraPictureParams p;
  p.quantizer = q;
  p.dcTable = 0;
  p.lumaSet = q.index <= 8 ? kHighRateIntra : kLowMotionIntra;
  p.chromaSet = q.index <= 8 ? kHighRateInter : kLowMotionInter;
  return p;
}

void WriteQuantizer(BitWriter& out, const Quantizer& q) {
  out.Put(static_cast<uint32_t>(q.index), 5);
  if (q.index <= 8)
    out.PutBit(q.half);
}

void WriteIntraHeader(BitWriter& out, const Quantizer& q) {
  out.Put(0, 2);  // FRMCNT
  out.Put(0, 1);  // PTYPE: I
  out.Put(0, 7);  // buffer fullness, not used by decoders
  WriteQuantizer(out, q);
  out.Put(0, 1);  // TRANSACFRM = 0
  out.Put(0, 1);  // TRANSACFRM2 = 0
  out.Put(0, 1);  // TRANSDCTAB = 0
}

}  // namespace

std::vector<uint8_t> CodeIntraPicture(Context& ctx, const Quantizer& q) {
  const IntraPictureParams params = IntraParams(q);
  for (int mbY = 0; mbY < ctx.mbHeight; ++mbY) {
    for (int mbX = 0; mbX < ctx.mbWidth; ++mbX) {
      AnalyzeIntraMb(ctx.source, mbX, mbY, params, ctx.grids, ctx.Code(mbX, mbY), ctx.recon);
    }
  }
  BitWriter out;
  WriteIntraHeader(out, q);
  EscapeState escape(q.index < 8);
  for (const MbCode& code : ctx.codes) {
    WriteIntraMb(out, code, params, escape);
  }
  ctx.recon.ExtendEdges();
  ctx.rnd = true;
  return out.Finish();
}

std::vector<uint8_t> CodeInterPicture(Context& ctx, const Quantizer& q) {
  return CodeIntraPicture(ctx, q);
}

}  // namespace vantrel::vc1
