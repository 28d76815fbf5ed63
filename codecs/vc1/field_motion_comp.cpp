#include "codecs/vc1/field_motion_comp.h"

#include <cstring>

#include "codecs/vc1/motion_comp.h"

namespace vantrel::vc1 {

namespace {

// A frame row r of the macroblock-relative start `base` plus a displacement: the field it lies
// in and its row there.
struct FieldRow {
  int parity;
  int row;
};

FieldRow ToField(int frameRow) {
  return {frameRow & 1, frameRow >> 1};
}

// The vertical chroma MV of a luma field MV: every two luma field lines make one chroma field
// line, and the sixteen luma phases in between (which field, and its quarter lines) map to the
// chroma ones by a table.
int ChromaFieldMvY(int mvy) {
  static const uint8_t kRounding[16] = {0, 0, 1, 2, 4, 4, 5, 6, 2, 2, 3, 8, 6, 6, 7, 12};
  return (mvy >> 4) * 8 + kRounding[mvy & 15];
}

// Bilinear 4x4 at eighth-pel weights, as chroma is interpolated.
void Chroma4x4(const Plane& ref, int x, int y, int fx, int fy, bool rnd, uint8_t* out,
               int outStride) {
  const int a = (8 - fx) * (8 - fy);
  const int b = fx * (8 - fy);
  const int c = (8 - fx) * fy;
  const int d = fx * fy;
  const int bias = rnd ? 28 : 32;
  for (int j = 0; j < 4; ++j) {
    const uint8_t* s = ref.Row(y + j) + x;
    const uint8_t* t = ref.Row(y + j + 1) + x;
    for (int i = 0; i < 4; ++i)
      out[j * outStride + i] =
          static_cast<uint8_t>((a * s[i] + b * s[i + 1] + c * t[i] + d * t[i + 1] + bias) >> 6);
  }
}

}  // namespace

void SplitFields(const Picture& frame, FieldPlanes* out) {
  for (int c = 0; c < 3; ++c) {
    const Plane& plane = frame.planes[c];
    const int b = plane.border();
    for (int f = 0; f < 2; ++f) {
      Plane& field = out->fields[c][f];
      if (field.width() != plane.width() || field.height() != plane.height() / 2)
        field = Plane(plane.width(), plane.height() / 2, b);
      // Borders included: the frame's own say how a reference continues past its edges, by
      // field or by frame. Rows beyond the frame's border repeat its last rows of the parity.
      for (int y = -b; y < field.height() + b; ++y) {
        int from = 2 * y + f;
        while (from < -b)
          from += 2;
        while (from >= plane.height() + b)
          from -= 2;
        std::memcpy(field.Row(y) - b, plane.Row(from) - b, static_cast<size_t>(plane.stride()));
      }
    }
  }
}

void PredictFieldLuma(const FieldPlanes& ref, int mbX, int mbY, bool bottomField, int mvx, int mvy,
                      bool rnd, uint8_t* out, int outStride) {
  const FieldRow at = ToField(mbY * 16 + (bottomField ? 1 : 0) + (mvy >> 2));
  const Plane& field = ref.fields[0][at.parity];
  for (int half = 0; half < 2; ++half) {
    PredictLuma(field, mbX * 16 + half * 8, at.row, 8, mvx, mvy & 3, LumaFilter::kBicubic, rnd,
                out + (bottomField ? outStride : 0) + half * 8, 2 * outStride);
  }
}

void PredictFieldChroma(const FieldPlanes& ref, int plane, int mbX, int mbY, bool bottomField,
                        int mvx, int mvy, bool rnd, uint8_t* out, int outStride) {
  const int uvmx = ChromaMv(mvx, false);
  const int uvmy = ChromaFieldMvY(mvy);
  const FieldRow at = ToField(mbY * 8 + (bottomField ? 1 : 0) + (uvmy >> 2));
  const Plane& field = ref.fields[plane][at.parity];
  for (int half = 0; half < 2; ++half) {
    Chroma4x4(field, mbX * 8 + half * 4 + (uvmx >> 2), at.row, (uvmx & 3) * 2, (uvmy & 3) * 2, rnd,
              out + (bottomField ? outStride : 0) + half * 4, 2 * outStride);
  }
}

void PredictFourMvChroma(const Plane& ref, int mbX, int mbY, const int16_t mvx[4],
                         const int16_t mvy[4], bool rnd, uint8_t* out, int outStride) {
  for (int i = 0; i < 4; ++i) {
    const int uvmx = ChromaMv(mvx[i], false);
    const int uvmy = ChromaMv(mvy[i], false);
    Chroma4x4(ref, mbX * 8 + (i & 1) * 4 + (uvmx >> 2), mbY * 8 + (i >> 1) * 4 + (uvmy >> 2),
              (uvmx & 3) * 2, (uvmy & 3) * 2, rnd, out + (i >> 1) * 4 * outStride + (i & 1) * 4,
              outStride);
  }
}

}  // namespace vantrel::vc1
