// Macroblock analysis on several threads in a wavefront: a row starts each macroblock once
// the row above is `lag` macroblocks ahead, so that every neighbour a macroblock predicts from
// is final, and the result is the same for any number of threads.
#pragma once

#include <functional>

namespace vantrel::vc1 {

void RunWavefront(int mbWidth, int mbHeight, int threads, int lag,
                  const std::function<void(int mbX, int mbY)>& analyze);

}  // namespace vantrel::vc1
