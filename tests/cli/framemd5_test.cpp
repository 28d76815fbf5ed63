// --framemd5 on headers with absurd fields: the lines are printed, never undefined arithmetic.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "cli/Commands.h"
#include "tests/support/avi_fixture_writer.h"

namespace {

TEST(FrameMd5, TheLowestHeightIsPrintedAsItsSize) {
  avi_fixture::Stream video = avi_fixture::RgbVideo(16, 8, 24, 2);
  const LONG height = INT_MIN;
  // biSize and biWidth take four bytes each, so biHeight starts at byte 8 of the format.
  std::memcpy(video.format.data() + 8, &height, sizeof height);  // biHeight
  // The process id keeps test runs that go on side by side from writing the same file.
  const std::string path = (std::filesystem::path(::testing::TempDir()) /
                            ("framemd5-" + std::to_string(::getpid()) + ".avi"))
                               .string();
  avi_fixture::WriteAvi(path, {video});
  ::testing::internal::CaptureStdout();
  RunFrameMd5(path.c_str());
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::filesystem::remove(path);
  // INT_MIN has no positive counterpart in 32 bits, so 2147483648 can only be printed if the sign
  // is dropped in a wider or unsigned type.
  EXPECT_NE(out.find("#dimensions 0: 16x2147483648\n"), std::string::npos) << out;
}

}  // namespace
