// The AVIFile API's statuses: library not initialised, bad handles, bad arguments, and handles
// that outlive what they came from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/vfw/vfw_test_helpers.h"

namespace vfw_test {
namespace {

using avi_fixture::Audio;
using avi_fixture::RgbVideo;
using avi_fixture::WaveRecord;

// One file with three video frames and an audio stream serves the tests; video_ stays in memory so
// that bytes read back can be compared with what was written.
class AviApi : public AviFileTest {
 protected:
  void SetUp() override {
    AviFileTest::SetUp();
    video_ = RgbVideo(4, 2, 24, 3);
    path_ = PathOf("api.avi");
    avi_fixture::WriteAvi(path_,
                          {video_, Audio(1, WaveRecord::kWaveFormatEx, 8000, 1, 16, 50, 20)});
  }

  avi_fixture::Stream video_;
  std::string path_;
};

// Init and Exit nest as a count. The file opens before the test's own Init, so an earlier one is
// already in force: the first pair leaves the count at one, and the next Exit brings it to zero.
TEST_F(AviApi, CallsFailUntilInitialisedAndAfterTheLastExit) {
  PAVIFILE file = Open(path_);
  PAVISTREAM stream = Stream(file, streamtypeVIDEO);
  AVIFileInit();
  AVIFileExit();
  EXPECT_EQ(AVIStreamLength(stream), 3) << "one Init is still in force";
  AVIFileExit();

  PAVIFILE other = nullptr;
  EXPECT_EQ(AVIFileOpenA(&other, path_.c_str(), OF_SHARE_DENY_NONE, nullptr), CO_E_NOTINITIALIZED);
  EXPECT_EQ(other, nullptr);
  PAVISTREAM again = nullptr;
  EXPECT_EQ(AVIFileGetStream(file, &again, streamtypeVIDEO, 0), CO_E_NOTINITIALIZED);
  // These two return a number, not a status, so -1 is the sign of failure.
  EXPECT_EQ(AVIStreamStart(stream), -1);
  EXPECT_EQ(AVIStreamLength(stream), -1);
  LONG size = 0;
  EXPECT_EQ(AVIStreamReadFormat(stream, 0, nullptr, &size), CO_E_NOTINITIALIZED);
  AVISTREAMINFOA info{};
  EXPECT_EQ(AVIStreamInfoA(stream, &info, sizeof(info)), CO_E_NOTINITIALIZED);
  LONG bytes = 0;
  EXPECT_EQ(AVIStreamRead(stream, 0, 1, nullptr, 0, &bytes, nullptr), CO_E_NOTINITIALIZED);
  // If this took the count below zero, the Init that follows would only bring it back to zero and
  // the length would still be -1.
  AVIFileExit();  // one Exit too many changes nothing

  AVIFileInit();
  EXPECT_EQ(AVIStreamLength(stream), 3) << "handles survive a gap in initialisation";
}

TEST_F(AviApi, BadHandlesAreRefused) {
  PAVIFILE file = Open(path_);
  PAVISTREAM stream = Stream(file, streamtypeVIDEO);
  PAVISTREAM released = nullptr;
  ASSERT_EQ(AVIFileGetStream(file, &released, streamtypeAUDIO, 0), AVIERR_OK);
  EXPECT_EQ(AVIStreamRelease(released), 0u);

  // A null, a stale handle, a live handle of the wrong kind and an address that was never a
  // handle: the last must be refused without being read through.
  const PAVISTREAM badStreams[] = {nullptr, released, reinterpret_cast<PAVISTREAM>(file),
                                   reinterpret_cast<PAVISTREAM>(uintptr_t{0xDEADBEEF})};
  for (PAVISTREAM bad : badStreams) {
    LONG size = 0;
    AVISTREAMINFOA info{};
    LONG bytes = 0;
    EXPECT_EQ(AVIStreamStart(bad), -1);
    EXPECT_EQ(AVIStreamLength(bad), -1);
    EXPECT_EQ(AVIStreamReadFormat(bad, 0, nullptr, &size), AVIERR_BADHANDLE);
    EXPECT_EQ(AVIStreamInfoA(bad, &info, sizeof(info)), AVIERR_BADHANDLE);
    EXPECT_EQ(AVIStreamRead(bad, 0, 1, nullptr, 0, &bytes, nullptr), AVIERR_BADHANDLE);
    // Release returns a reference count, so a bad handle shows up as 0, not as an error.
    EXPECT_EQ(AVIStreamRelease(bad), 0u);
  }
  const PAVIFILE badFiles[] = {nullptr, reinterpret_cast<PAVIFILE>(stream),
                               reinterpret_cast<PAVIFILE>(uintptr_t{0x1000})};
  for (PAVIFILE bad : badFiles) {
    // Starts as a live handle, so finding null afterwards proves that the failed call cleared it.
    PAVISTREAM out = stream;
    EXPECT_EQ(AVIFileGetStream(bad, &out, streamtypeVIDEO, 0), AVIERR_BADHANDLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(AVIFileRelease(bad), 0u);
  }
  EXPECT_EQ(AVIStreamLength(stream), 3) << "the good handle is untouched";
}

TEST_F(AviApi, BadArgumentsAreRefused) {
  PAVIFILE file = Open(path_);
  PAVISTREAM stream = Stream(file, streamtypeVIDEO);
  PAVIFILE out = nullptr;
  EXPECT_EQ(AVIFileOpenA(nullptr, path_.c_str(), OF_SHARE_DENY_NONE, nullptr), AVIERR_BADPARAM);
  EXPECT_EQ(AVIFileOpenA(&out, nullptr, OF_SHARE_DENY_NONE, nullptr), AVIERR_BADPARAM);
  // The path is one that opens with OF_SHARE_DENY_NONE, so the mode alone causes these two
  // refusals.
  EXPECT_EQ(AVIFileOpenA(&out, path_.c_str(), 0x0001, nullptr), AVIERR_READONLY);
  EXPECT_EQ(AVIFileOpenA(&out, path_.c_str(), 0x1000, nullptr), AVIERR_READONLY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(AVIFileGetStream(file, nullptr, streamtypeVIDEO, 0), AVIERR_BADPARAM);
  PAVISTREAM s = nullptr;
  EXPECT_EQ(AVIFileGetStream(file, &s, streamtypeVIDEO, -1), AVIERR_BADPARAM);
  EXPECT_EQ(AVIStreamReadFormat(stream, 0, nullptr, nullptr), AVIERR_BADPARAM);
  BYTE format[64];
  // The buffer itself is valid, so the negative size is what gets refused.
  LONG size = -1;
  EXPECT_EQ(AVIStreamReadFormat(stream, 0, format, &size), AVIERR_BADPARAM);
  EXPECT_EQ(AVIStreamInfoA(stream, nullptr, sizeof(AVISTREAMINFOA)), AVIERR_BADPARAM);
  AVISTREAMINFOA info{};
  EXPECT_EQ(AVIStreamInfoA(stream, &info, -1), AVIERR_BADPARAM);
  BYTE buffer[64];
  LONG bytes = 0;
  EXPECT_EQ(AVIStreamRead(stream, -1, 1, buffer, sizeof(buffer), &bytes, nullptr), AVIERR_BADPARAM);
  // The count is -2 because -1 is AVISTREAMREAD_CONVENIENT, a valid request to let the stream
  // choose how much to read.
  EXPECT_EQ(AVIStreamRead(stream, 0, -2, buffer, sizeof(buffer), &bytes, nullptr), AVIERR_BADPARAM);
  EXPECT_EQ(AVIStreamRead(stream, 0, 1, buffer, -1, &bytes, nullptr), AVIERR_BADPARAM);
}

TEST_F(AviApi, FilesThatCannotBeOpened) {
  PAVIFILE out = nullptr;
  EXPECT_EQ(AVIFileOpenA(&out, PathOf("missing.avi").c_str(), OF_SHARE_DENY_NONE, nullptr),
            AVIERR_FILEOPEN);
  EXPECT_EQ(AVIFileOpenA(&out, PathOf("").c_str(), OF_SHARE_DENY_NONE, nullptr), AVIERR_FILEOPEN)
      << "a folder";
  // Opening a pipe for reading normally blocks until a writer appears, so a plain open would hang
  // the test here. Mode 0600 gives the owner access, so permissions do not cause the refusal.
  const std::string fifo = PathOf("pipe.avi");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(AVIFileOpenA(&out, fifo.c_str(), OF_SHARE_DENY_NONE, nullptr), AVIERR_FILEOPEN)
      << "a pipe, without waiting for a writer";
  EXPECT_EQ(out, nullptr);
}

TEST_F(AviApi, StreamOutlivesItsFileAndEachHandleIsReleasedOnce) {
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpenA(&file, path_.c_str(), OF_SHARE_DENY_NONE, nullptr), AVIERR_OK);
  PAVISTREAM first = nullptr;
  PAVISTREAM second = nullptr;
  ASSERT_EQ(AVIFileGetStream(file, &first, streamtypeVIDEO, 0), AVIERR_OK);
  // A second handle on the same stream: releasing the first must leave this one readable.
  ASSERT_EQ(AVIFileGetStream(file, &second, streamtypeVIDEO, 0), AVIERR_OK);
  EXPECT_EQ(AVIFileRelease(file), 0u);
  EXPECT_EQ(AVIFileRelease(file), 0u) << "already gone";
  // The file handle is dead although both streams can still be read.
  PAVISTREAM none = nullptr;
  EXPECT_EQ(AVIFileGetStream(file, &none, streamtypeVIDEO, 0), AVIERR_BADHANDLE);

  EXPECT_EQ(ReadSamples(first, 2, 1), video_.chunks[2]);
  EXPECT_EQ(AVIStreamRelease(first), 0u);
  EXPECT_EQ(ReadSamples(second, 1, 1), video_.chunks[1]);
  EXPECT_EQ(AVIStreamRelease(second), 0u);
  EXPECT_EQ(AVIStreamLength(second), -1);
}

TEST_F(AviApi, FormatAndInformationIntoSmallBuffers) {
  PAVISTREAM stream = Stream(Open(path_), streamtypeVIDEO);
  BYTE format[16] = {};
  // Only 16 of the 40 format bytes fit: the call fails, yet fills the buffer and sets size to the
  // full length, so a caller can allocate and retry.
  LONG size = sizeof(format);
  EXPECT_EQ(AVIStreamReadFormat(stream, 0, format, &size), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(size, 40);
  EXPECT_EQ(Bytes(format, format + 16), Bytes(video_.format.begin(), video_.format.begin() + 16));

  AVISTREAMINFOA info{};
  // The pattern marks untouched bytes. Eight bytes cover fccType and fccHandler, so dwFlags at
  // offset 8 is the first field that must keep it.
  std::memset(&info, 0xAB, sizeof(info));
  EXPECT_EQ(AVIStreamInfoA(stream, &info, 8), AVIERR_OK);
  EXPECT_EQ(info.fccType, streamtypeVIDEO);
  EXPECT_EQ(info.dwFlags, 0xABABABABu) << "nothing past the size given is written";
}

}  // namespace
}  // namespace vfw_test
