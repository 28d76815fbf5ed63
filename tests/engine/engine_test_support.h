// Shared pieces of the engine tests: fixture files in a folder of their own, a converter opened on
// one, and captured standard output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "avi_fixture_writer.h"
#include "engine/Converter.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              (std::string("vantrel-engine-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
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
