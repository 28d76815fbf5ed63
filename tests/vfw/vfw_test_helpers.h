// Shared by the AVIFile tests: an initialised library with a scratch folder, and reads that
// collect what the API returns.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/vfw/vfw.h"
#include "tests/support/avi_fixture_writer.h"

namespace vfw_test {

using avi_fixture::Bytes;

class AviFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AVIFileInit();
    std::string pattern = (std::filesystem::temp_directory_path() / "vfw-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    for (PAVISTREAM stream : streams_)
      AVIStreamRelease(stream);
    for (PAVIFILE file : files_)
      AVIFileRelease(file);
    AVIFileExit();
    std::filesystem::remove_all(folder_);
  }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  // Opens a file the test releases at its end; null (and a failure) when it does not open.
  PAVIFILE Open(const std::string& path) {
    PAVIFILE file = nullptr;
    const HRESULT hr = AVIFileOpenA(&file, path.c_str(), OF_SHARE_DENY_NONE, nullptr);
    EXPECT_EQ(hr, AVIERR_OK) << path;
    if (file != nullptr)
      files_.push_back(file);
    return file;
  }
  PAVISTREAM Stream(PAVIFILE file, DWORD type, LONG index = 0) {
    PAVISTREAM stream = nullptr;
    EXPECT_EQ(AVIFileGetStream(file, &stream, type, index), AVIERR_OK);
    if (stream != nullptr)
      streams_.push_back(stream);
    return stream;
  }
  // Writes a fixture and opens its `index`-th stream of `type`.
  PAVISTREAM WriteAndOpen(const std::vector<avi_fixture::Stream>& streams, DWORD type,
                          LONG index = 0, const avi_fixture::Options& options = {}) {
    const std::string path = PathOf("fixture.avi");
    avi_fixture::WriteAvi(path, streams, options);
    PAVIFILE file = Open(path);
    return file != nullptr ? Stream(file, type, index) : nullptr;
  }

 private:
  std::filesystem::path folder_;
  std::vector<PAVIFILE> files_;
  std::vector<PAVISTREAM> streams_;
};

// One read as the engine does it: the size first, then the bytes.
inline Bytes ReadSamples(PAVISTREAM stream, LONG start, LONG count, LONG* samplesRead = nullptr) {
  LONG bytes = -1;
  LONG samples = -1;
  EXPECT_EQ(AVIStreamRead(stream, start, count, nullptr, 0, &bytes, &samples), AVIERR_OK);
  Bytes data(static_cast<size_t>(std::max(bytes, 0)));
  LONG gotBytes = -1;
  LONG gotSamples = -1;
  EXPECT_EQ(AVIStreamRead(stream, start, count, data.data(), bytes, &gotBytes, &gotSamples),
            AVIERR_OK);
  EXPECT_EQ(gotBytes, bytes);
  EXPECT_EQ(gotSamples, samples);
  if (samplesRead != nullptr)
    *samplesRead = gotSamples;
  return data;
}

// Test names for parameters that are index kinds.
inline std::string IndexName(const ::testing::TestParamInfo<avi_fixture::Index>& info) {
  switch (info.param) {
    case avi_fixture::Index::kIdx1:
      return "Idx1";
    case avi_fixture::Index::kIdx1Absolute:
      return "Idx1Absolute";
    case avi_fixture::Index::kNone:
      return "Scanned";
    case avi_fixture::Index::kOpenDml:
      return "OpenDml";
  }
  return "Unknown";
}

inline AVISTREAMINFOA InfoOf(PAVISTREAM stream) {
  AVISTREAMINFOA info{};
  EXPECT_EQ(AVIStreamInfoA(stream, &info, sizeof(info)), AVIERR_OK);
  return info;
}

inline Bytes FormatOf(PAVISTREAM stream) {
  LONG size = -1;
  EXPECT_EQ(AVIStreamReadFormat(stream, 0, nullptr, &size), AVIERR_OK);
  Bytes format(static_cast<size_t>(std::max(size, 0)));
  EXPECT_EQ(AVIStreamReadFormat(stream, 0, format.data(), &size), AVIERR_OK);
  return format;
}

}  // namespace vfw_test
