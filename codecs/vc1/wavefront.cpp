#include "codecs/vc1/wavefront.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vantrel::vc1 {

void RunWavefront(int mbWidth, int mbHeight, int threads, int lag,
                  const std::function<void(int mbX, int mbY)>& analyze) {
  threads = std::clamp(threads, 1, mbHeight);
  if (threads == 1) {
    for (int y = 0; y < mbHeight; ++y) {
      for (int x = 0; x < mbWidth; ++x)
        analyze(x, y);
    }
    return;
  }
  // done[y]: macroblocks of row y finished; rows are taken in order by whichever thread is free.
  std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[mbHeight]);
  for (int y = 0; y < mbHeight; ++y)
    done[y].store(0);
  std::atomic<int> nextRow{0};
  auto work = [&] {
    for (int y = nextRow.fetch_add(1); y < mbHeight; y = nextRow.fetch_add(1)) {
      for (int x = 0; x < mbWidth; ++x) {
        const int needed = std::min(x + lag, mbWidth);
        while (y > 0 && done[y - 1].load(std::memory_order_acquire) < needed) {
          std::this_thread::yield();
        }
        analyze(x, y);
        done[y].store(x + 1, std::memory_order_release);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i)
    pool.emplace_back(work);
  work();
  for (std::thread& t : pool)
    t.join();
}

}  // namespace vantrel::vc1
