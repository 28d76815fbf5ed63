// Macroblock analysis on several threads in a wavefront: a row starts each macroblock once
// the row above is `lag` macroblocks ahead, so that every neighbour a macroblock predicts from
// is final, and the result is the same for any number of threads.
#pragma once

#include <functional>

namespace vantrel::vc1 {

void RunWavefront(int mbWidth, int mbHeight, int threads, int lag,
                  const std::function<void(int mbX, int mbY)>& analyze);

// The same, and then `finish(mbY)` (unless it is empty) once for each row, in order, as soon as
// that row and the one below it are analysed: on one thread at a time, alongside the analysis
// of later rows.
void RunWavefront(int mbWidth, int mbHeight, int threads, int lag,
                  const std::function<void(int mbY)>& finish,
                  const std::function<void(int mbX, int mbY)>& analyze);

}  // namespace vantrel::vc1
