// Shared pieces of the engine tests: fixture files in a folder of their own, a converter opened on
// one, and captured standard output.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "avi_fixture_writer.h"
#include "engine/Converter.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own: the same test may run in other checkouts at the same time.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantrel-engine-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::string WriteFixture(const std::string& name, const std::vector<avi_fixture::Stream>& s,
                           const avi_fixture::Options& options = {}) {
    const std::string path = Path(name);
    avi_fixture::WriteAvi(path, s, options);
    return path;
  }

 private:
  std::filesystem::path folder_;
};
