// The module's C interface: opening script files, the distinct failure statuses and their
// messages (also written to standard error), and the module's exported symbols.
#include "platform/avisynth/frame_server.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/module.h"

namespace {

// Gives each test a directory of its own, made before the body runs and deleted with everything in
// it afterwards, so scripts written by one test cannot be found by another.
class FrameServerAbi : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart, and the test name does
    // the same for tests inside one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("vantrel-vfs-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // A parameterized test's name contains a slash, so its path gains a further level;
    // create_directories makes both levels at once.
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Binary mode keeps the line ends exactly as given, which matters because tests check line
  // numbers. The stream is a temporary that closes at the end of its statement, so the text is on
  // disk before the path is returned. A second call with the same name replaces the file.
  std::string Write(const std::string& text, const std::string& name = "t.avs") {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(FrameServerAbi, OpensAScriptFileAndServesIt) {
  std::string path = Write("BlankClip(length=5, width=4, height=2, pixel_type=\"YV12\")");
  vfs_script* script = nullptr;
  ASSERT_EQ(vfs_open(path.c_str(), &script), VFS_OK) << vfs_last_error();
  ASSERT_NE(script, nullptr);
  // Success leaves an empty message rather than a null pointer, so callers may print it without a
  // check.
  EXPECT_STREQ(vfs_last_error(), "");
  vfs_video_info v{};
  ASSERT_EQ(vfs_video_info_get(script, &v), 1);
  EXPECT_EQ(v.frame_count, 5u);
  // YV12 at 4x2 takes 8 luma bytes plus two chroma planes of 2x1, 8 + 2 + 2 = 12.
  EXPECT_EQ(v.frame_size, 12u);
  uint8_t frame[12];
  // Frames count from 0, so 4 is the last of five. Frame 5 gives 0, which marks the end and is
  // distinct from the -1 of a failed read.
  EXPECT_EQ(vfs_read_frame(script, 4, frame, sizeof frame), 12);
  EXPECT_EQ(frame[0], 16);
  EXPECT_EQ(vfs_read_frame(script, 5, frame, sizeof frame), 0);
  vfs_audio_info a{};
  ASSERT_EQ(vfs_audio_info_get(script, &a), 1);
  // The default audio is 44100 Hz and the rate 24 fps, so five frames last 220500 / 24 = 9187.5
  // samples, and the half sample is dropped.
  EXPECT_EQ(a.sample_count, 5u * 44100 / 24);
  int16_t samples[4];
  // Four samples are asked for, but the position is two before the end, so the count is cut to 2
  // instead of the read failing.
  EXPECT_EQ(vfs_read_audio(script, a.sample_count - 2, 4, samples, sizeof samples), 2);
  vfs_close(script);
}

TEST_F(FrameServerAbi, BadArgumentsFailWithoutCrashing) {
  // A non-null start value proves that a failed open overwrites the output with null. The pointer
  // is not a real object and must not be used as one.
  vfs_script* script = reinterpret_cast<vfs_script*>(1);
  EXPECT_EQ(vfs_open(nullptr, &script), VFS_E_ARGUMENT);
  EXPECT_EQ(script, nullptr);
  EXPECT_EQ(vfs_open("x.avs", nullptr), VFS_E_ARGUMENT);
  vfs_video_info v;
  // With a null handle the info calls report 0 and the reads -1, while closing it is allowed and
  // does nothing visible.
  EXPECT_EQ(vfs_video_info_get(nullptr, &v), 0);
  EXPECT_EQ(vfs_read_frame(nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(vfs_read_audio(nullptr, 0, 1, nullptr, 0), -1);
  vfs_close(nullptr);

  std::string path = Write("BlankClip(audio_rate=0)");
  ASSERT_EQ(vfs_open(path.c_str(), &script), VFS_OK);
  vfs_audio_info a;
  // A zero audio rate means no audio stream: the info call answers 0, and a read is an error (-1),
  // not an end of data (0).
  EXPECT_EQ(vfs_audio_info_get(script, &a), 0);
  EXPECT_EQ(vfs_read_audio(script, 0, 1, &a, sizeof a), -1);
  // The claimed size is larger than the frame, so a test of the size alone would let this through;
  // the null buffer itself has to be refused.
  EXPECT_EQ(vfs_read_frame(script, 0, nullptr, 1 << 30), -1);
  vfs_close(script);
}

struct FailureCase {
  const char* name;
  const char* script;  // null: no file at all
  int status;
  const char* message;  // the message, with @ standing for the script's path
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class FrameServerFailures : public FrameServerAbi,
                            public testing::WithParamInterface<FailureCase> {};

TEST_P(FrameServerFailures, GiveTheStatusAndTheMessageOnStandardError) {
  const FailureCase& c = GetParam();
  // A row without a script writes nothing, so the path names a file absent from the fresh
  // directory.
  std::string path = c.script ? Write(c.script) : (dir_ / "missing.avs").string();
  std::string expected = c.message;
  for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@')) {
    expected.replace(at, 1, path);
  }
  vfs_script* script = nullptr;
  // The capture spans the open call alone, so the text compared below is exactly what that call
  // printed. It is ended before the checks, whose own output would otherwise be mixed in.
  testing::internal::CaptureStderr();
  int status = vfs_open(path.c_str(), &script);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(script, nullptr);
  EXPECT_EQ(std::string(vfs_last_error()), expected);
  // Standard error gets the same text as vfs_last_error plus one newline, with no prefix.
  EXPECT_EQ(err, expected + "\n");
}

const FailureCase kFailures[] = {
    {"MissingFile", nullptr, VFS_E_OPEN, "Cannot open the script \"@\": No such file or directory"},
    {"UndefinedResult", "x = BlankClip()", VFS_E_NOT_A_CLIP,
     "The script's return value was not a video clip, (Is the undefined value)."},
    {"EmptyScript", "# nothing\n", VFS_E_NOT_A_CLIP,
     "The script's return value was not a video clip, (Is the undefined value)."},
    {"BoolResult", "BlankClip()\ntrue", VFS_E_NOT_A_CLIP,
     "The script's return value was not a video clip, (Is a bool, True)."},
    {"IntResult", "42", VFS_E_NOT_A_CLIP,
     "The script's return value was not a video clip, (Is an int, 42)."},
    {"FloatResult", "1.5", VFS_E_NOT_A_CLIP,
     "The script's return value was not a video clip, (Is a float, 1.500000)."},
    {"StringResult", "\"abc\"", VFS_E_NOT_A_CLIP,
     "The script's return value was not a video clip, (Is a string, abc)."},
    {"UnknownFunction", "BlankClip()\nFooBar(3)", VFS_E_SCRIPT,
     "Script error: There is no function named 'FooBar'.\n(@, line 2)"},
    {"ContinuedStatementNamesItsLastLine", "BlankClip(width=8, \\\n  height=8, \\\n  bad=1)",
     VFS_E_SCRIPT, "Script error: Invalid arguments to function 'BlankClip'.\n(@, line 3)"},
    {"SyntaxError", "BlankClip()\nTrim(0,", VFS_E_SCRIPT,
     "Script error: syntax error\n(@, line 2, column 7)"},
    {"FilterCheck", "BlankClip(width=3, pixel_type=\"YV12\")", VFS_E_SCRIPT,
     "BlankClip: width must be even for this pixel type\n(@, line 1)"},
    {"AbsurdSize", "BlankClip(width=100000, height=100000)", VFS_E_SCRIPT,
     "BlankClip: width and height must be at most 16384\n(@, line 1)"},
};

// The row's name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Abi, FrameServerFailures, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameServerAbi, AnUnreadableSourceIsASourceFailureNamingTheFile) {
  // This file exists but holds one byte repeated 1000 times and no AVI header, so it opens and
  // then fails to parse. The absent file fails earlier, yet both must give the same status.
  std::ofstream(dir_ / "broken.avi", std::ios::binary) << std::string(1000, '\x5A');
  for (const char* name : {"missing.avi", "broken.avi"}) {
    std::string path = Write(std::string("BlankClip()\nAVISource(\"") + name + "\")");
    vfs_script* script = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(vfs_open(path.c_str(), &script), VFS_E_SOURCE) << name;
    // The text is dropped, but the call is needed: it ends the capture, and GoogleTest allows one
    // stderr capture at a time, so the next round could not begin its own.
    testing::internal::GetCapturedStderr();
    std::string m = vfs_last_error();
    // A match at position 0 makes rfind a starts-with test. The reason after the colon is left
    // open because it may differ between the two files. The script's relative name must appear as
    // a full path.
    EXPECT_EQ(m.rfind("AVISource: \"" + (dir_ / name).string() + "\": ", 0), 0u) << m;
    EXPECT_NE(m.find("\n(" + path + ", line 2)"), std::string::npos) << m;
  }
}

// Text is evaluated as if read from the file it is named after: paths count from that file's
// folder and errors name it.
TEST_F(FrameServerAbi, OpensScriptTextAsIfReadFromTheFileItIsNamedAfter) {
  Write("BlankClip(length=3, width=4, height=2, pixel_type=\"YV12\")", "inner.avs");
  // No file of this name is created; the name just supplies the folder for relative paths and the
  // text for error positions.
  const std::string name = (dir_ / "clip.mkv").string();
  vfs_script* script = nullptr;
  ASSERT_EQ(vfs_open_text("Import(\"inner.avs\")", name.c_str(), &script), VFS_OK)
      << vfs_last_error();
  vfs_video_info v{};
  ASSERT_EQ(vfs_video_info_get(script, &v), 1);
  EXPECT_EQ(v.frame_count, 3u);
  ASSERT_NE(vfs_input_file(script, 0), nullptr);
  // Input file 0 is the imported script, given by its resolved path, and not the name the text was
  // opened under.
  EXPECT_EQ(std::string(vfs_input_file(script, 0)), (dir_ / "inner.avs").string());
  vfs_close(script);

  testing::internal::CaptureStderr();
  // The variable still holds the closed script's address here, so the null check below shows that
  // a failed open resets it.
  EXPECT_EQ(vfs_open_text("BlankClip()\nFooBar(3)", name.c_str(), &script), VFS_E_SCRIPT);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(script, nullptr);
  EXPECT_EQ(std::string(vfs_last_error()),
            "Script error: There is no function named 'FooBar'.\n(" + name + ", line 2)");
  EXPECT_EQ(err, std::string(vfs_last_error()) + "\n");
  EXPECT_EQ(vfs_open_text(nullptr, name.c_str(), &script), VFS_E_ARGUMENT);
  EXPECT_EQ(vfs_open_text("BlankClip()", nullptr, &script), VFS_E_ARGUMENT);
  EXPECT_EQ(vfs_open_text("BlankClip()", name.c_str(), nullptr), VFS_E_ARGUMENT);
}

TEST_F(FrameServerAbi, ModuleExportsOnlyTheInterface) {
  // The folder and file name are joined directly, so the folder must end with a separator.
  std::string module = std::string(ProgramFolder()) + "libvantrel_avisynth.so";
  // RTLD_NOW resolves the module's functions while loading, so a missing one fails here and not at
  // a later call. RTLD_LOCAL keeps its symbols out of later lookups by other modules.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto version = reinterpret_cast<int (*)()>(dlsym(handle, "vfs_abi_version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), VFS_ABI_VERSION);
  for (const char* name :
       {"vfs_open", "vfs_open_text", "vfs_last_error", "vfs_close", "vfs_video_info_get",
        "vfs_audio_info_get", "vfs_read_frame", "vfs_read_audio"}) {
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  }
  // This is the mangled name of avs::Clip::GetFrame(int). Finding it would mean that internal C++
  // symbols leak out of the module.
  EXPECT_EQ(dlsym(handle, "_ZN3avs4Clip8GetFrameEi"), nullptr);

  // Calling through the looked-up pointers runs the loaded module's code, where a plain vfs_open
  // would use the copy linked into this test.
  auto open = reinterpret_cast<int (*)(const char*, vfs_script**)>(dlsym(handle, "vfs_open"));
  auto close = reinterpret_cast<void (*)(vfs_script*)>(dlsym(handle, "vfs_close"));
  std::string path = Write("ColorBars()");
  vfs_script* script = nullptr;
  EXPECT_EQ(open(path.c_str(), &script), VFS_OK);
  // The script must be closed before dlclose, which may unmap the code that frees it.
  close(script);
  dlclose(handle);
}

}  // namespace
