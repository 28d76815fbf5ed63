// The in-loop deblocking filter, on the reconstructed picture after every macroblock of it is
// coded, always at the picture quantiser.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

// I pictures: every 8x8 block edge inside the picture.
void LoopFilterIntraPicture(Picture& picture, int pq);
// An interlaced frame I picture: the same edges, each field filtered on its own lines; the
// edge inside a macroblock coded as fields (fieldTx, per macroblock, may be empty) is not one.
void LoopFilterIntraFields(Picture& picture, int pq, const std::vector<uint8_t>& fieldTx);
// An interlaced frame P picture: on each field's own lines, every 8x8 block edge but the
// horizontal one inside a macroblock coded as fields, and the inner edges of 8x4, 4x8 and 4x4
// transforms (`transforms`: six TransformType values per macroblock, uncoded blocks 8x8), as
// FFmpeg places them: the inner horizontal edges of frame-coded blocks reach into the other
// half of the macroblock and are left out in the first row (upper blocks) and last row
// (lower blocks, chroma in both).
void LoopFilterInterlacedP(Picture& picture, int pq, const std::vector<uint8_t>& fieldTx,
                           const std::vector<uint8_t>& transforms);
// P pictures: edges where a side is intra, the MVs differ or coded sub-blocks meet, and the
// inner edges of 8x4, 4x8 and 4x4 transforms.
void LoopFilterInterPicture(Picture& picture, const PictureGrids& grids, int pq);

// The same one macroblock row at a time, rows in order: a row needs the row below it
// reconstructed (not yet filtered), so the filter can follow the coding a row behind.
void LoopFilterIntraMbRow(Picture& picture, int mbY, int pq);
void LoopFilterInterMbRow(Picture& picture, const PictureGrids& grids, int mbY, int pq);

}  // namespace vantrel::vc1
