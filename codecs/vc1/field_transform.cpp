/*
 * Decides for each macroblock whether rows two apart match better than adjacent ones, and
 * rearranges the flagged luma in place. The flags lie in raster order, and both directions of the
 * reordering need the same flags and width for the frame order to come back.
 */
#include "codecs/vc1/field_transform.h"

#include <cstdlib>
#include <cstring>

namespace vantrel::vc1 {

namespace {

// Sum of absolute differences between rows `gap` apart over the macroblock.
int64_t RowActivity(const Plane& luma, int mbX, int mbY, int gap) {
  int64_t sum = 0;
  for (int y = 0; y + gap < 16; ++y) {
    const uint8_t* a = luma.Row(mbY * 16 + y) + mbX * 16;
    const uint8_t* b = luma.Row(mbY * 16 + y + gap) + mbX * 16;
    for (int x = 0; x < 16; ++x)
      sum += std::abs(a[x] - b[x]);
  }
  return sum;
}

}  // namespace

std::vector<uint8_t> ChooseFieldTransform(const Plane& luma, int mbWidth, int mbHeight) {
  std::vector<uint8_t> fieldTx(static_cast<size_t>(mbWidth) * mbHeight);
  for (int mbY = 0; mbY < mbHeight; ++mbY) {
    for (int mbX = 0; mbX < mbWidth; ++mbX) {
      // 15 frame row pairs against 14 field row pairs.
      const int64_t frame = RowActivity(luma, mbX, mbY, 1) * 14;
      // Each sum is scaled by the other's pair count to compare averages without dividing: 1500
      // over 15 pairs and 1400 over 14 both give 21000, and a tie leaves the flag 0.
      const int64_t field = RowActivity(luma, mbX, mbY, 2) * 15;
      fieldTx[static_cast<size_t>(mbY) * mbWidth + mbX] = field < frame ? 1 : 0;
    }
  }
  return fieldTx;
}

void ReorderFieldRows(Plane& luma, const std::vector<uint8_t>& fieldTx, int mbWidth,
                      bool toFields) {
  // All 16 rows are saved before any is written, because the moves overlap: to fields, row 1 takes
  // frame row 2 while frame row 1 goes to row 8.
  uint8_t rows[16][16];
  for (size_t i = 0; i < fieldTx.size(); ++i) {
    if (!fieldTx[i])
      continue;
    const int x = static_cast<int>(i % mbWidth) * 16;
    const int y = static_cast<int>(i / mbWidth) * 16;
    for (int r = 0; r < 16; ++r)
      std::memcpy(rows[r], luma.Row(y + r) + x, 16);
    for (int r = 0; r < 16; ++r) {
      // Field order: row r holds frame row 2r (r < 8) or 2(r - 8) + 1.
      const int frameRow = r < 8 ? 2 * r : 2 * (r - 8) + 1;
      if (toFields)
        std::memcpy(luma.Row(y + r) + x, rows[frameRow], 16);
      else
        std::memcpy(luma.Row(y + frameRow) + x, rows[r], 16);
    }
  }
}

}  // namespace vantrel::vc1
