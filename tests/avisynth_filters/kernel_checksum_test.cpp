// The resizers and the colour conversions to RGB give the same bytes as they always have: each
// case hashes the output of noise pictures (every tap and every clamp matters on noise) through
// several geometries, and compares it with the hash the kernels gave when the case was written.
// Every case runs on each kernel path the processor has (scalar, SSE2, AVX2).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/avisynth/filters/kernel_path.h"
#include "tests/avisynth_filters/script_eval.h"
#include "tests/support/avi_fixture_writer.h"

namespace avs_filters_test {
namespace {

uint64_t Fnv1a(uint64_t hash, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

std::string Hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// Noise AVIs of every source layout, 76x48, written once.
const std::string& NoiseDir() {
  static const std::string dir = [] {
    std::string d = TestDir("kernel_checksums");
    avi_fixture::WriteAvi(d + "rgb24.avi", {avi_fixture::RgbVideo(76, 48, 24, 2)});
    avi_fixture::WriteAvi(d + "rgb32.avi", {avi_fixture::RgbVideo(76, 48, 32, 2)});
    avi_fixture::WriteAvi(d + "yuy2.avi",
                          {avi_fixture::YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 76, 48, 2)});
    avi_fixture::WriteAvi(d + "yv12.avi",
                          {avi_fixture::YuvVideo(MakeFourCC('Y', 'V', '1', '2'), 76, 48, 2)});
    return d;
  }();
  return dir;
}

// The hash of frame 1 of each script `source + "\n" + tail`.
uint64_t HashOf(const std::string& source, const std::vector<std::string>& tails) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const std::string& tail : tails) {
    Evaluated e = Eval(source + "\n" + tail, NoiseDir());
    hash = Fnv1a(hash, FrameBytes(*e.clip, 1));
  }
  return hash;
}

// Runs `body` on each kernel path this processor has, slowest first.
template <class Body>
void OnEveryKernelPath(Body body) {
  static const char* const kNames[] = {"scalar", "SSE2", "AVX2"};
  for (int p = 0; p <= static_cast<int>(avs::BestKernelPath()); ++p) {
    avs::LimitKernelPath(static_cast<avs::KernelPath>(p));
    SCOPED_TRACE(std::string("kernel path ") + kNames[p]);
    body();
  }
  avs::LimitKernelPath(avs::BestKernelPath());
}

struct Source {
  const char* name;
  const char* script;
  bool odd_widths;  // the format takes odd target widths
};

const Source kSources[] = {
    {"RGB24", "AVISource(\"rgb24.avi\")", true},
    {"RGB32", "AVISource(\"rgb32.avi\")", true},
    {"YUY2", "AVISource(\"yuy2.avi\")", false},
    {"YV12", "AVISource(\"yv12.avi\")", false},
    {"YV24", "AVISource(\"yv12.avi\").ConvertToYV24()", true},
    {"Y8", "AVISource(\"yv12.avi\").ConvertToY8()", true},
};

// Each resizer through geometries that take both orders of the passes, each pass alone, tap
// counts from 1 to beyond the unrolled ones, odd chroma widths and shifted source windows.
std::vector<std::string> Geometries(const std::string& resizer, bool odd_widths) {
  std::vector<std::string> sizes = {
      "38, 24",                           // halve
      "150, 96",                          // double
      "130, 20",                          // wider and much lower: the vertical pass first
      "26, 90",                           // narrower and taller: the horizontal pass first
      "22, 48",                           // across only, by more than 3
      "76, 30",                           // down only (RGB: across too)
      "54, 34, 3.5, -2.25, -5.5, 40.75",  // a shifted window
      "44, 28, -1.5, 1, 70, 44",          // a window partly outside the picture
  };
  if (odd_widths) {
    sizes.push_back("53, 31");
    sizes.push_back("101, 47, 0.25, 0, 74.5, 0");
  }
  std::vector<std::string> tails;
  for (const std::string& s : sizes)
    tails.push_back(resizer + "(" + s + ")");
  return tails;
}

struct ResizeCase {
  const char* resizer;
  // One hash per source, in the order of kSources.
  const char* hashes[6];
};

TEST(KernelChecksums, ResizersKeepTheirBytes) {
  const ResizeCase kCases[] = {
      {"PointResize",
       {"5cae90f60d165167", "733e2197b302ebbd", "c1bd70f0ef9c4ab0", "7bb748db72e858a4",
        "515f1a1db128c4b5", "294960289f9841f6"}},
      {"BilinearResize",
       {"6641a482bfbd3551", "92aaf0fdebd0ea14", "4a9c169497b4c68d", "f5edeae4635f8cae",
        "cfd2709b4af3a00e", "a4590157d9ae3937"}},
      {"BicubicResize",
       {"3f90ecceb668fe1e", "05585e857602ee02", "7c59eb28e2059b46", "7fb7a94b34cd139d",
        "f897aca59789c71e", "fe5918daa1fbe092"}},
      {"Spline16Resize",
       {"b56fe56400eed7a2", "3762cca8fea8204c", "a31b3afa3c0416a9", "243531ea430f9717",
        "764b08cd8c07e6eb", "0ebb3e48bbe0f0d7"}},
      {"Spline36Resize",
       {"506aac13df4ce53d", "3625864649063ce8", "d459596f8d069a6b", "ac951fd9284f24f8",
        "df9b0ff594fb039a", "2636ce5858b6c45c"}},
      {"LanczosResize",
       {"343f8af2949ad10e", "d9c555f6003abae1", "a97c7e4f81d34c5f", "77f1547cd74de512",
        "79dfa7474e663dcc", "be2e938a09ac64bc"}},
      {"Lanczos4Resize",
       {"a159f32c05c72562", "64afef8adee5711c", "f5120f21d447002a", "97acc06fb69c1f55",
        "9094c844cec5ab47", "09e244ff7b76ce79"}},
  };
  OnEveryKernelPath([&] {
    for (const ResizeCase& c : kCases) {
      for (size_t s = 0; s < std::size(kSources); ++s) {
        uint64_t hash = HashOf(kSources[s].script, Geometries(c.resizer, kSources[s].odd_widths));
        EXPECT_EQ(Hex(hash), c.hashes[s]) << c.resizer << " " << kSources[s].name;
      }
    }
  });
}

TEST(KernelChecksums, ResizerParametersKeepTheirBytes) {
  // Bicubic with sharper b and c, Lanczos with 1 and 6 taps, and bicubics whose weights reach
  // beyond 16 bits (c = 10 and 30), on the planar and packed layouts.
  struct Row {
    const char* source;
    const char* tail;
    const char* hash;
  } rows[] = {
      {"AVISource(\"yv12.avi\")", "BicubicResize(38, 24, 0, 0.75)", "730e643c389b7db4"},
      {"AVISource(\"yv12.avi\")", "LanczosResize(150, 96, taps=1)", "bb6f44a4ca50063b"},
      {"AVISource(\"yv12.avi\")", "LanczosResize(26, 90, taps=6)", "e770447558c7d81e"},
      {"AVISource(\"rgb24.avi\")", "BicubicResize(53, 31, 0, 0.75)", "29aa12f8af638d73"},
      {"AVISource(\"rgb32.avi\")", "LanczosResize(26, 90, taps=6)", "5e901d23fe367f8f"},
      {"AVISource(\"yuy2.avi\")", "LanczosResize(130, 20, taps=1)", "65d3fe3a3acfb94b"},
      {"AVISource(\"yv12.avi\")", "BicubicResize(150, 20, 0, 30)", "ee2a9320e0418ab3"},
      {"AVISource(\"rgb24.avi\")", "BicubicResize(150, 20, 0, 30)", "f1a74b2fb27ac970"},
      {"AVISource(\"rgb32.avi\")", "BicubicResize(150, 20, 0, 30)", "71cc36144859d231"},
      {"AVISource(\"yuy2.avi\")", "BicubicResize(150, 20, 0, 30)", "09c673ece72f3d89"},
      {"AVISource(\"yv12.avi\")", "BicubicResize(26, 90, 0, 10)", "e129179682b6ecc3"},
  };
  OnEveryKernelPath([&] {
    for (const Row& r : rows)
      EXPECT_EQ(Hex(HashOf(r.source, {r.tail})), r.hash) << r.source << " " << r.tail;
  });
}

TEST(KernelChecksums, ConversionsToRgbKeepTheirBytes) {
  struct Row {
    const char* source;
    const char* hash;  // of RGB24 and RGB32 with each matrix and both field modes
  } rows[] = {
      {"AVISource(\"yv12.avi\")", "5ef666611b46c2ab"},
      {"AVISource(\"yuy2.avi\")", "bdd0286ebc4a2a11"},
      {"AVISource(\"yv12.avi\").ConvertToYV16()", "9077ee4f78243371"},
      {"AVISource(\"yv12.avi\").ConvertToYV24()", "60a7c907647cacc9"},
      {"AVISource(\"yv12.avi\").ConvertToYV411()", "a0006a332ea2542d"},
      {"AVISource(\"yv12.avi\").ConvertToY8()", "ac5466b5634ea245"},
      {"AVISource(\"yv12.avi\").Crop(0, 0, 58, 26)", "6a7c0f99f18adff9"},
  };
  std::vector<std::string> tails;
  for (const char* to : {"ConvertToRGB24", "ConvertToRGB32"}) {
    for (const char* matrix : {"Rec601", "Rec709", "PC.601", "PC.709", "Rec2020", "AVERAGE"}) {
      for (const char* interlaced : {"false", "true"}) {
        tails.push_back(std::string(to) + "(matrix=\"" + matrix + "\", interlaced=" + interlaced +
                        ")");
      }
    }
  }
  OnEveryKernelPath([&] {
    for (const Row& r : rows)
      EXPECT_EQ(Hex(HashOf(r.source, tails)), r.hash) << r.source;
  });
}

// A YV12 picture whose luma is its row and whose chroma is the same in every row: U is the
// chroma column, V a permutation of it, so that every pixel of an even column has its own pair
// of Y and U and of Y and V (and the odd columns take the averages of neighbours).
const std::string& EveryValueDir() {
  static const std::string dir = [] {
    constexpr int kWidth = 512;
    constexpr int kHeight = 256;
    avi_fixture::Stream video =
        avi_fixture::YuvVideo(MakeFourCC('Y', 'V', '1', '2'), kWidth, kHeight, 1);
    avi_fixture::Bytes frame;
    for (int y = 0; y < kHeight; ++y)
      frame.insert(frame.end(), kWidth, static_cast<uint8_t>(y));
    for (int plane = 0; plane < 2; ++plane) {  // V, then U
      for (int y = 0; y < kHeight / 2; ++y) {
        for (int j = 0; j < kWidth / 2; ++j)
          frame.push_back(static_cast<uint8_t>(plane == 0 ? 167 * j + 11 : j));
      }
    }
    video.chunks = {frame};
    std::string d = TestDir("every_value");
    avi_fixture::WriteAvi(d + "pairs.avi", {video});
    return d;
  }();
  return dir;
}

TEST(KernelChecksums, ConversionsToRgbGiveTheTablesBytesForEveryValue) {
  for (const char* to : {"ConvertToRGB24", "ConvertToRGB32"}) {
    for (const char* matrix :
         {"Rec601", "Rec709", "PC.601", "PC.709", "Rec2020", "PC.2020", "AVERAGE"}) {
      const std::string script =
          std::string("AVISource(\"pairs.avi\").") + to + "(matrix=\"" + matrix + "\")";
      avs::LimitKernelPath(avs::KernelPath::kScalar);
      const std::vector<uint8_t> tables = FrameBytes(*Eval(script, EveryValueDir()).clip, 0);
      OnEveryKernelPath([&] {
        const std::vector<uint8_t> bytes = FrameBytes(*Eval(script, EveryValueDir()).clip, 0);
        ASSERT_EQ(bytes.size(), tables.size());
        size_t first_difference = 0;
        while (first_difference < bytes.size() &&
               bytes[first_difference] == tables[first_difference])
          ++first_difference;
        EXPECT_EQ(first_difference, bytes.size()) << to << " " << matrix;
      });
    }
  }
}

TEST(KernelChecksums, ConversionsToYuy2KeepTheirBytes) {
  struct Row {
    const char* source;
    const char* hash;  // of YUY2 with both field modes
  } rows[] = {
      {"AVISource(\"yv12.avi\")", "366d73fcfe128ac3"},
      {"AVISource(\"yv12.avi\").ConvertToYV16()", "32e14bc94b1edc55"},
      // 13 chroma rows: the second field of the interlaced conversion lacks its last one.
      {"AVISource(\"yv12.avi\").Crop(2, 0, 58, 26)", "1d188c223bd5fdee"},
      {"AVISource(\"yv12.avi\").Crop(0, 2, 70, 44).ConvertToYV16()", "bc532fd68c28f151"},
  };
  const std::vector<std::string> tails = {"ConvertToYUY2(interlaced=false)",
                                          "ConvertToYUY2(interlaced=true)"};
  OnEveryKernelPath([&] {
    for (const Row& r : rows)
      EXPECT_EQ(Hex(HashOf(r.source, tails)), r.hash) << r.source;
  });
}

TEST(KernelChecksums, ConversionsFromRgbKeepTheirBytes) {
  struct Row {
    const char* source;
    const char* hash;  // of every YUV format with each matrix and both field modes
  } rows[] = {
      {"AVISource(\"rgb24.avi\")", "70f1effc11757ee3"},
      {"AVISource(\"rgb32.avi\")", "c8d7511263870223"},
      {"AVISource(\"rgb24.avi\").Crop(0, 0, 44, 26)", "ae3c229c64fb3d31"},
  };
  std::vector<std::string> tails;
  for (const char* to :
       {"ConvertToYV12", "ConvertToYUY2", "ConvertToYV16", "ConvertToYV24", "ConvertToYV411"}) {
    for (const char* matrix : {"Rec601", "Rec709", "PC.601", "PC.709", "Rec2020", "AVERAGE"}) {
      for (const char* interlaced : {"false", "true"}) {
        tails.push_back(std::string(to) + "(matrix=\"" + matrix + "\", interlaced=" + interlaced +
                        ")");
      }
    }
  }
  for (const char* matrix : {"Rec601", "PC.709"})
    tails.push_back(std::string("ConvertToY8(matrix=\"") + matrix + "\")");
  OnEveryKernelPath([&] {
    for (const Row& r : rows)
      EXPECT_EQ(Hex(HashOf(r.source, tails)), r.hash) << r.source;
  });
}

}  // namespace
}  // namespace avs_filters_test
