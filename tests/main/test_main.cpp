// The main of every test program: the environment the tests run in, then GoogleTest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "lsan_suppressions.h"

// Read by the sanitizer runtimes before main.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// Leaks of system libraries, not of Vantrel: tests/lsan.supp, one entry per library.
extern "C" const char* __lsan_default_suppressions() { return kLsanSuppressions; }

int main(int argc, char** argv) {
  // Dialogs run headless.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Test cases run as processes of their own, several at once: each has its own registry file,
  // so that no test reads or changes the user's settings or another test's.
  const std::string registry = (std::filesystem::temp_directory_path() /
                                ("vantrel-test-registry-" + std::to_string(getpid()) + ".reg"))
                                   .string();
  setenv("VANTREL_REGISTRY", registry.c_str(), 0);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove(registry, ignored);
  std::filesystem::remove(registry + ".lock", ignored);
  return result;
}
