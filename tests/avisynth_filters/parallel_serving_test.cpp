// Frames rendered ahead on many threads are the frames one thread renders: the read-ahead itself
// on a clip that records who rendered what, and whole scripts served with one thread and with
// many, compared frame by frame, read in order and at random, with an error in one frame.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/read_ahead.h"
#include "platform/avisynth/served_script.h"
#include "tests/avisynth_filters/script_eval.h"
#include "tests/support/avi_fixture_writer.h"

namespace avs_filters_test {
namespace {

using avs::PVideoFrame;

// Frame n is a Y8 picture whose first byte is n; frame `failing` throws. Every frame takes a
// moment, and the threads that rendered frames are noted.
class CountingClip : public avs::Clip {
 public:
  explicit CountingClip(int frames, int failing = -1) : failing_(failing) {
    vi_.width = 8;
    vi_.height = 2;
    vi_.pixel_type = avs::PixelType::kY8;
    vi_.num_frames = frames;
    vi_.SetFps(25, 1);
  }
  const avs::VideoInfo& GetVideoInfo() const override { return vi_; }
  std::set<std::thread::id> Renderers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return renderers_;
  }

 protected:
  PVideoFrame Frame(int n) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      renderers_.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (n == failing_)
      throw avs::Error("frame " + std::to_string(n) + " cannot be decoded",
                       avs::ErrorKind::kSource);
    auto f = avs::VideoFrame::Create(vi_);
    f->Data(avs::kPlaneY)[0] = static_cast<uint8_t>(n);
    return f;
  }

 private:
  avs::VideoInfo vi_;
  int failing_;
  std::mutex mutex_;
  std::set<std::thread::id> renderers_;
};

// The frame n it gives, or its error's message.
std::string Read(avs::ReadAhead& ahead, int n) {
  try {
    return std::to_string(ahead.GetFrame(n)->Data(avs::kPlaneY)[0]);
  } catch (const avs::Error& e) {
    return e.what();
  }
}

TEST(ReadAhead, GivesEachFrameAndItsErrorWhereverTheReaderGoes) {
  auto clip = std::make_shared<CountingClip>(60, 17);
  avs::ReadAhead ahead(clip, 4);
  // In order across the failing frame, then jumps back and forth, then in order again from a
  // jump, and past the end (clamped as GetFrame does).
  const int order[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                       15, 16, 17, 18, 19, 20, 5,  40, 41, 39, 17, 16, 17, 18, 50,
                       51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 70, 2,  3,  4};
  for (int n : order) {
    const int clamped = std::min(n, 59);
    const std::string want = clamped == 17 ? "frame 17 cannot be decoded" : std::to_string(clamped);
    EXPECT_EQ(Read(ahead, n), want) << "frame " << n;
  }
  EXPECT_GT(clip->Renderers().size(), 1u) << "no frame was rendered ahead";

  // A clip nearly 2^31 frames long, read in order up to its end.
  avs::ReadAhead far(std::make_shared<CountingClip>(INT32_MAX), 4);
  for (int n = INT32_MAX - 5; n < INT32_MAX; ++n)
    EXPECT_EQ(Read(far, n), std::to_string(n & 0xFF)) << "frame " << n;
}

TEST(ReadAhead, EndsWhileFramesAreBeingRenderedAhead) {
  auto clip = std::make_shared<CountingClip>(1000);
  {
    avs::ReadAhead ahead(clip, 8);
    for (int n = 0; n < 5; ++n)
      EXPECT_EQ(Read(ahead, n), std::to_string(n));
  }
  // Nothing renders for the reader that has gone.
  const std::set<std::thread::id> after = clip->Renderers();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(clip->Renderers(), after);
}

// The cores this thread may run on, as the frame server counts them.
int CoresOfThisThread() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

TEST(ReadAhead, ThreadsAsAskedWithinTheirBoundsAndFewerForHugeFrames) {
  // Beyond two cores, one is the reader's.
  const int cores =
      std::min(CoresOfThisThread() > 2 ? CoresOfThisThread() - 1 : CoresOfThisThread(),
               avs::ReadAhead::kMaxThreads);
  const size_t small = 720 * 576 * 2;
  const struct {
    const char* asked;  // VANTREL_FRAME_THREADS, null when unset
    size_t frame_bytes;
    int threads;
  } rows[] = {
      {nullptr, small, cores},
      {"1", small, 1},
      {"3", small, 3},
      {"1000", small, avs::ReadAhead::kMaxThreads},
      {"0", small, cores},
      {"four", small, cores},
      {"3", avs::ReadAhead::kMaxAheadBytes / 2, 2},
      {nullptr, size_t{1} << 32, 1},
  };
  for (const auto& r : rows) {
    if (r.asked)
      ::setenv("VANTREL_FRAME_THREADS", r.asked, 1);
    else
      ::unsetenv("VANTREL_FRAME_THREADS");
    EXPECT_EQ(avs::ReadAhead::DefaultThreads(r.frame_bytes), r.threads)
        << (r.asked ? r.asked : "unset") << ", " << r.frame_bytes << " bytes";
  }
  ::unsetenv("VANTREL_FRAME_THREADS");

  // A process held to one core (taskset, a container's CPU set) serves on one thread, however
  // many the machine has.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all))
    ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int on_one_core = avs::ReadAhead::DefaultThreads(small);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(on_one_core, 1);
}

// Writes a 24-bit BMP of w x h whose pixels follow `seed`.
void WriteBmp(const std::string& path, int w, int h, int seed) {
  const int row = (w * 3 + 3) & ~3;
  const uint32_t size = 54 + row * h;
  std::vector<uint8_t> b(size, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x)
      b[54 + y * row + x] = static_cast<uint8_t>((x * 37 + y * 91 + seed * 53) ^ (x * y));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), size);
}

// Noise AVIs of every source layout with audio, and numbered pictures of which number 5 has
// another size.
const std::string& MediaDir() {
  static const std::string dir = [] {
    std::string d = TestDir("parallel_serving");
    const auto audio = avi_fixture::Audio(1, avi_fixture::WaveRecord::kWaveFormatEx, 44100, 2, 16,
                                          44100 * 24 / 25, 1764);
    avi_fixture::WriteAvi(d + "rgb24.avi", {avi_fixture::RgbVideo(76, 48, 24, 24), audio});
    avi_fixture::WriteAvi(d + "rgb32.avi", {avi_fixture::RgbVideo(76, 48, 32, 24)});
    avi_fixture::WriteAvi(d + "yuy2.avi",
                          {avi_fixture::YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 76, 48, 24)});
    avi_fixture::WriteAvi(
        d + "yv12.avi", {avi_fixture::YuvVideo(MakeFourCC('Y', 'V', '1', '2'), 76, 48, 24), audio});
    for (int i = 0; i < 12; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "pic%02d.bmp", i);
      WriteBmp(d + name, i == 5 ? 20 : 36, i == 5 ? 10 : 20, i);
    }
    return d;
  }();
  return dir;
}

// A script served with `threads` frame threads.
std::unique_ptr<avs::ServedScript> Serve(const std::string& text, int threads) {
  ::setenv("VANTREL_FRAME_THREADS", std::to_string(threads).c_str(), 1);
  std::unique_ptr<avs::ServedScript> script;
  std::string error;
  const int status =
      avs::ServedScript::OpenText(text, MediaDir() + "test.avs", MediaDir(), &script, &error);
  ::unsetenv("VANTREL_FRAME_THREADS");
  if (status != VFS_OK)
    throw std::runtime_error(error);
  return script;
}

std::string HashOf(const std::string& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x100000001B3ull;
  }
  return std::to_string(hash);
}

// A hash of the served bytes of frame n, or "error: " and the message.
std::string Served(avs::ServedScript& script, uint32_t n) {
  vfs_video_info info{};
  script.GetVideoInfo(&info);
  // Not zeros: every byte of a served frame is written, the rows' padding too.
  std::string bytes(info.frame_size, '\xA5');
  std::string error;
  if (script.ReadFrame(n, bytes.data(), bytes.size(), &error) < 0)
    return "error: " + error;
  return HashOf(bytes);
}

// A hash of all the audio, "" without audio.
std::string Audio(avs::ServedScript& script) {
  vfs_audio_info info{};
  if (!script.GetAudioInfo(&info))
    return "";
  std::string bytes(info.sample_count * info.block_align, '\0');
  std::string error;
  if (script.ReadAudio(0, info.sample_count, bytes.data(), bytes.size(), &error) < 0)
    return "error: " + error;
  return HashOf(bytes);
}

struct Chain {
  const char* name;
  const char* script;
};

void PrintTo(const Chain& c, std::ostream* os) {
  *os << c.name;
}

const Chain kChains[] = {
    {"resizers", "AVISource(\"yv12.avi\").BicubicResize(54, 34, 3.5, -2.25, -5.5, 40.75)"},
    {"resizers on RGB", "AVISource(\"rgb24.avi\").LanczosResize(101, 47).PointResize(40, 30)"},
    {"resizers on YUY2", "AVISource(\"yuy2.avi\").Spline36Resize(130, 20).BilinearResize(26, 90)"},
    {"to RGB", "AVISource(\"yv12.avi\").ConvertToRGB32(matrix=\"Rec709\", interlaced=true)"},
    // Rows of 174 bytes, served 176 apart.
    {"to RGB24", "AVISource(\"yuy2.avi\").Crop(0, 0, 58, 26).ConvertToRGB24(matrix=\"PC.709\")"},
    {"from RGB", "AVISource(\"rgb32.avi\").ConvertToYV12().ConvertToYUY2(matrix=\"PC.601\")"},
    {"planar conversions",
     "AVISource(\"yv12.avi\").ConvertToYV24().ConvertToYV411().ConvertToY8()"},
    {"levels", "AVISource(\"yv12.avi\").Levels(16, 1.3, 235, 0, 255).ColorYUV(autogain=true)"},
    {"overlay",
     "c = AVISource(\"yv12.avi\")\n"
     "Overlay(c, c.BilinearResize(38, 24).FlipVertical(), x=20, y=10, opacity=0.6, mode=\"add\")"},
    {"temporal", "AVISource(\"yuy2.avi\").TemporalSoften(2, 4, 8, mode=2)"},
    {"trim and splice",
     "c = AVISource(\"yv12.avi\")\nc.Trim(3, 9) + c.Reverse() ++ c.Trim(0, 5).Loop(3)"},
    {"frame rate", "AVISource(\"rgb24.avi\").ConvertFPS(30).SelectEvery(3, 0, 2)"},
    {"runtime filter",
     "AVISource(\"yv12.avi\").ScriptClip(\"Subtitle(String(current_frame * 7 % 5))\")"},
    {"text", "AVISource(\"rgb32.avi\").Subtitle(\"served\").ShowFrameNumber()"},
    {"pictures", "ImageSource(\"pic%02d.bmp\", 0, 11, 24).BicubicResize(40, 24)"},
};

class ParallelServing : public testing::TestWithParam<Chain> {};

TEST_P(ParallelServing, GivesTheBytesOfOneThread) {
  const Chain& c = GetParam();
  auto one = Serve(c.script, 1);
  vfs_video_info info{};
  ASSERT_TRUE(one->GetVideoInfo(&info));
  std::vector<std::string> frames;
  for (uint32_t n = 0; n < info.frame_count; ++n)
    frames.push_back(Served(*one, n));
  const std::string audio = Audio(*one);

  auto many = Serve(c.script, 6);
  for (uint32_t n = 0; n < info.frame_count; ++n)
    ASSERT_EQ(Served(*many, n), frames[n]) << "in order, frame " << n;
  // Audio read while frames are rendered ahead, then jumps with runs in order after them.
  EXPECT_EQ(Served(*many, 0), frames[0]);
  EXPECT_EQ(Audio(*many), audio);
  const uint32_t last = info.frame_count - 1;
  const uint32_t jumps[] = {last, 2, 3, 4, 5, 1, last / 2, last / 2 + 1, 0, last - 1, last, 3};
  for (uint32_t n : jumps)
    ASSERT_EQ(Served(*many, n), frames[n]) << "at random, frame " << n;
}

INSTANTIATE_TEST_SUITE_P(Chains, ParallelServing, testing::ValuesIn(kChains),
                         [](const testing::TestParamInfo<Chain>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(ParallelServingErrors, ReachTheReaderAtTheirFrame) {
  // Picture 5 has another size: reading frame 5 fails, the frames around it do not.
  const char* script = "ImageSource(\"pic%02d.bmp\", 0, 11, 24).BilinearResize(40, 24)";
  auto one = Serve(script, 1);
  const std::string error = Served(*one, 5);
  ASSERT_NE(error.find("error: ImageReader: "), std::string::npos) << error;
  auto many = Serve(script, 6);
  for (uint32_t n = 0; n <= 11; ++n) {
    const std::string got = Served(*many, n);
    if (n == 5)
      EXPECT_EQ(got, error);
    else
      EXPECT_EQ(got, Served(*one, n)) << "frame " << n;
  }
  EXPECT_EQ(Served(*many, 5), error) << "read again";
}

}  // namespace
}  // namespace avs_filters_test
