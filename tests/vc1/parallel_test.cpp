// The wavefront's order guarantees, on which the loop filter running behind the analysis
// relies, and the streams they give for any number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/vc1/encoder.h"
#include "codecs/vc1/wavefront.h"
#include "tests/vc1/synthetic_video.h"

namespace {

using vantrel::vc1::Encoder;
using vantrel::vc1::Packet;
using vantrel::vc1::Settings;
using vantrel::vc1::Status;

// Every row is finished once, in order, never while another row is being finished, and only
// once it and the row below it are analysed; every macroblock is analysed once, after its left
// neighbour and after the row above reached `lag` macroblocks past it.
TEST(Wavefront, RowsFinishInOrderOnceTheRowBelowIsAnalysed) {
  struct Size {
    int width;
    int height;
  };
  for (const Size size : {Size{7, 9}, Size{1, 5}, Size{12, 1}, Size{3, 2}}) {
    for (int threads = 1; threads <= 5; ++threads) {
      const int w = size.width;
      const int h = size.height;
      std::unique_ptr<std::atomic<int>[]> analysed(new std::atomic<int>[w * h]);
      for (int i = 0; i < w * h; ++i)
        analysed[i].store(0);
      std::atomic<int> finishing{0};
      std::atomic<bool> orderBroken{false};
      std::vector<int> finished;
      std::mutex finishedLock;
      auto done = [&](int x, int y) { return analysed[y * w + x].load() != 0; };
      vantrel::vc1::RunWavefront(
          w, h, threads, 2,
          [&](int y) {
            if (finishing.fetch_add(1) != 0)
              orderBroken = true;
            for (int r = 0; r <= std::min(y + 1, h - 1); ++r) {
              for (int x = 0; x < w; ++x)
                orderBroken = orderBroken || !done(x, r);
            }
            {
              const std::lock_guard<std::mutex> hold(finishedLock);
              finished.push_back(y);
            }
            finishing.fetch_sub(1);
          },
          [&](int x, int y) {
            if ((x > 0 && !done(x - 1, y)) || (y > 0 && !done(std::min(x + 1, w - 1), y - 1)))
              orderBroken = true;
            analysed[y * w + x].fetch_add(1);
          });
      const std::string where =
          std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(threads) + " threads";
      EXPECT_FALSE(orderBroken) << where;
      for (int i = 0; i < w * h; ++i)
        EXPECT_EQ(analysed[i].load(), 1) << where << ", macroblock " << i;
      std::vector<int> expected(h);
      for (int y = 0; y < h; ++y)
        expected[y] = y;
      EXPECT_EQ(finished, expected) << where;
    }
  }
}

std::vector<std::vector<uint8_t>> Encode(Settings s, int frames) {
  std::string error;
  const std::unique_ptr<Encoder> encoder = Encoder::Create(s, &error);
  EXPECT_TRUE(encoder) << error;
  std::vector<std::vector<uint8_t>> packets;
  if (!encoder)
    return packets;
  vc1test::SyntheticVideo video(s.width, s.height);
  for (int n = 0; n < frames; ++n) {
    const vantrel::vc1::FrameView frame = video.Frame(n, n >= frames / 2);
    EXPECT_EQ(encoder->SendFrame(&frame, n), Status::kOk);
    Packet packet;
    EXPECT_EQ(encoder->ReceivePacket(&packet), Status::kOk);
    packets.push_back(packet.data);
  }
  return packets;
}

// The loop filter runs alongside the analysis where there is no overlap smoothing: at low and
// high quantisers, with the small transforms and a scene cut for intra macroblocks in P pictures.
TEST(Encoder, SameStreamForAnyNumberOfThreadsWithTheFilterBehindTheAnalysis) {
  for (const int quantizer : {4, 14}) {
    Settings s;
    s.width = 150;
    s.height = 118;
    s.quantizer = quantizer;
    s.loopFilter = true;
    s.variableTransform = true;
    s.sceneChangeKeys = false;
    const std::vector<std::vector<uint8_t>> reference = Encode(s, 6);
    for (const int threads : {2, 3, 4, 8}) {
      s.threads = threads;
      EXPECT_EQ(Encode(s, 6), reference) << "PQUANT " << quantizer << ", " << threads << " threads";
    }
  }
}

// Interlaced P pictures predict their MVs from the top-right macroblock too: the same stream
// for any number of threads, with intra macroblocks after the cut.
TEST(Encoder, SameStreamForAnyNumberOfThreadsInInterlacedPictures) {
  Settings s;
  s.width = 150;
  s.height = 112;
  s.quantizer = 6;
  s.profile = vantrel::vc1::Profile::kAdvanced;
  s.interlaced = true;
  s.loopFilter = true;
  s.variableTransform = true;
  s.sceneChangeKeys = false;
  const std::vector<std::vector<uint8_t>> reference = Encode(s, 6);
  for (const int threads : {2, 4, 8}) {
    s.threads = threads;
    EXPECT_EQ(Encode(s, 6), reference) << threads << " threads";
  }
}

}  // namespace
