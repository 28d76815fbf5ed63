/*
 * Runs a script with the default function table and hands back its clip, its error text or raw
 * picture bytes. Eval keeps the interpreter beside the clip so that frames can be read after it
 * returns; ErrorOf takes the same path and keeps just the first line of a failure. FrameBytes
 * flattens a frame for comparison. TestDir gives test files a folder below one named by process
 * id, which a static object removes at exit.
 */
#include "tests/avisynth_filters/script_eval.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/avisynth/error.h"

namespace avs_filters_test {

Evaluated Eval(const std::string& text, const std::string& dir) {
  Evaluated e;
  e.interpreter = std::make_unique<avs::Interpreter>(avs::DefaultFunctionTable());
  avs::Value v = e.interpreter->Run(text, dir + "test.avs", dir);
  if (!v.IsClip())
    throw avs::Error(std::string("not a clip: ") + v.TypeName());
  e.clip = v.AsClip();
  return e;
}

std::string ErrorOf(const std::string& text, const std::string& dir) {
  try {
    Eval(text, dir);
  } catch (const avs::Error& e) {
    std::string m = e.what();
    // A message without a newline is kept whole, since find then gives npos.
    return m.substr(0, m.find('\n'));
  }
  return "";
}

std::vector<uint8_t> FrameBytes(avs::Clip& clip, int n) {
  avs::PVideoFrame f = clip.GetFrame(n);
  std::vector<uint8_t> out;
  for (int p = 0; p < f->PlaneCount(); ++p) {
    for (int y = 0; y < f->PlaneHeight(p); ++y) {
      const uint8_t* row = f->Data(p) + static_cast<size_t>(y) * f->Pitch(p);
      out.insert(out.end(), row, row + f->RowSize(p));
    }
  }
  return out;
}

namespace {

// Every test case runs in a process of its own, several at once: each process has its own
// folder, removed when the process ends.
class ProcessFolder {
 public:
  ProcessFolder()
      : path_(std::filesystem::path(::testing::TempDir()) /
              ("avisynth_filters-" + std::to_string(getpid()))) {}
  ~ProcessFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::string TestDir(const std::string& name) {
  static const ProcessFolder folder;
  std::filesystem::path dir = folder.Path() / name;
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

}  // namespace avs_filters_test
