/*
 * Drives the main window's controls through whole encodes and checks the written ASF file, the
 * message boxes and the window's captions. The fixture writes a ten-second clip; a test sets the
 * paths and presses Encode, the job runs on its own thread while PumpUntil keeps the GUI turning,
 * and g_bJobActive going false marks the end. Watch looks at the window meanwhile, since the Stop
 * caption, the progress and the pass titles show only during a job. Message boxes are collected in
 * seam for the test to read. g_bMultiPass outlives a window, so tests that switch it on reset it.
 */
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/app/main_window_fixture.h"
#include "tests/support/asf_inspector.h"
#include "tests/support/avi_fixture_writer.h"
#include "tests/support/ffmpeg_cli.h"

namespace {

constexpr int kFrames = 250;

// Encodes from the window as the user does, watching what the window shows meanwhile.
class EncodeTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    input = registry.Folder() + "/clip.avi";
    output = registry.Folder() + "/clip.wmv";
    // The sound has 8000 * 250 / 25 = 80000 samples, ten seconds at 8000 a second, so it ends with
    // the 250 frames at 25 a second.
    avi_fixture::WriteAvi(input, {avi_fixture::RgbVideo(64, 48, 24, kFrames),
                                  avi_fixture::Audio(1, avi_fixture::WaveRecord::kWaveFormatEx,
                                                     8000, 1, 16, 8000 * kFrames / 25, 1600)});
  }

  void SetPaths(const std::string& in, const std::string& out) {
    dialog.m_InputFile.SetWindowText(in.c_str());
    dialog.m_OutputFile.SetWindowText(out.c_str());
  }

  // One look at the window while a job runs; `act` runs once, at the first look that shows the
  // progress bar moved.
  void Watch() {
    // The sets keep every distinct text seen, so a caption shown for only one look can still be
    // checked after the job.
    captions.insert(Text(IDC_ENCODE));
    titles.insert(WindowTitle());
    const int position = dialog.m_Progress.GetPos();
    maxPosition = std::max(maxPosition, position);
    // A press within a double-click of Encode's would be the double-click's second click (the
    // window counts from the job's start, a little after the click: twice the time is safe).
    const bool pastDoubleClick = std::chrono::steady_clock::now() - encodeClicked >
                                 std::chrono::milliseconds(2 * GetDoubleClickTime());
    if (position > 0 && pastDoubleClick && onProgress) {
      // Moved out and emptied before the call, so looks made while act runs cannot start it twice.
      // An empty onProgress afterwards also proves that the action ran.
      auto act = std::move(onProgress);
      onProgress = nullptr;
      act();
    }
  }

  // Presses Encode and runs the GUI until the job has ended.
  void EncodeAndWait() {
    encodeClicked = std::chrono::steady_clock::now();
    Click(IDC_ENCODE);
    ASSERT_TRUE(PumpUntil(
        [&] {
          // Looking before testing the flag gives the finished state one last look too.
          Watch();
          return !g_bJobActive;
        },
        60000));
    EXPECT_EQ(Text(IDC_ENCODE), "Encode");
    EXPECT_EQ(dialog.m_Progress.GetPos(), 0);
  }

  std::string input;
  std::string output;
  std::string WindowTitle() const {
    CString text;
    dialog.GetWindowText(text);
    return text.str();
  }

  std::set<std::string> captions;
  std::set<std::string> titles;
  int maxPosition = 0;
  std::function<void()> onProgress;
  std::chrono::steady_clock::time_point encodeClicked;
};

TEST_F(EncodeTest, EncodeShowsStopAndProgressAndWritesTheWholeFileTwice) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    captions.clear();
    maxPosition = 0;
    // Removed so that the second run's checks cannot pass on the first run's file.
    std::filesystem::remove(output);
    SetPaths(input, output);
    EncodeAndWait();
    EXPECT_TRUE(captions.count("Stop"));
    EXPECT_GT(maxPosition, 50);
    // The text after << is evaluated only when the expectation fails, so at(0) is not reached with
    // an empty list.
    EXPECT_TRUE(seam.messageBoxes.empty()) << seam.MessageTexts().at(0);
    const auto file = test_support::InspectAsf(output);
    ASSERT_TRUE(file.opened) << file.error;
    ASSERT_NE(file.Video(), nullptr);
    ASSERT_NE(file.Audio(), nullptr);
    EXPECT_EQ(file.Video()->decodedFrames, kFrames);
    EXPECT_EQ(file.Video()->decodeErrors, 0);
    EXPECT_EQ(file.Audio()->decodeErrors, 0);
    EXPECT_NEAR(file.Audio()->Duration(), kFrames / 25.0, 0.5);
  }
}

// Runs one pass, then two in the same window, so the second round's clicks build on the state the
// first round left.
TEST_F(EncodeTest, TheTitleShowsThePassTheShareTheTimeLeftAndTheOutcome) {
  for (bool multiPass : {false, true}) {
    SCOPED_TRACE(multiPass ? "two passes" : "one pass");
    titles.clear();
    if (multiPass) {
      Click(IDC_USE_VBR);
      Choose(IDC_VBR_MODE, 2);  // unconstrained: a preprocessing pass
      Click(IDC_MULTIPASS);
    }
    SetPaths(input, output);
    EncodeAndWait();
    ASSERT_TRUE(seam.messageBoxes.empty()) << seam.MessageTexts().at(0);
    const std::string prefix =
        multiPass ? "Vantrel v1.02 Beta - Pass 2 of 2 - " : "Vantrel v1.02 Beta - ";
    // The percent sign tells a progress title from others that start with the same prefix.
    const bool shownWhileEncoding = std::any_of(titles.begin(), titles.end(), [&](const auto& t) {
      return t.rfind(prefix, 0) == 0 && t.find('%') != std::string::npos;
    });
    EXPECT_TRUE(shownWhileEncoding) << *titles.begin();
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const auto& t) {
      return std::regex_search(t, std::regex(R"( - \d+% - \d+:\d\d left$)"));
    }));
    if (multiPass) {
      EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const auto& t) {
        return t.rfind("Vantrel v1.02 Beta - Pass 1 of 2 - ", 0) == 0;
      }));
    }
    // Until the next action: the file, its size and the time it took.
    const std::string done = WindowTitle();
    std::smatch parts;
    ASSERT_TRUE(
        std::regex_match(done, parts, std::regex(R"(Done: clip\.wmv \((\d+\.\d) MB, \d+:\d\d\))")))
        << done;
    // A megabyte is 2^20 bytes here. Rounding to one decimal is off by up to 0.05, so 0.34 MB
    // shown as 0.3 passes; the extra 0.001 absorbs floating-point error.
    const double megabytes = static_cast<double>(std::filesystem::file_size(output)) / (1 << 20);
    EXPECT_NEAR(std::stod(parts[1]), megabytes, 0.051) << done;
    // The queued answer is what the Browse press receives as the chosen file; that press is the
    // next action, which puts the plain title back.
    seam.fileAnswers.push_back(input);
    Click(IDC_BROWSE_INPUT);
    EXPECT_EQ(WindowTitle(), "Vantrel v1.02 Beta");
  }
  // The choice is global and would carry over into the tests that follow.
  g_bMultiPass = false;
}

TEST_F(EncodeTest, AScriptIsServedThroughTheFrameServer) {
  const std::string script = registry.Folder() + "/clip.avs";
  {
    std::FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Trim includes both ends, so 0 to 49 is 50 frames, or 2.0 seconds at 25 a second.
    std::fputs("AVISource(\"clip.avi\")\nTrim(0, 49)\n", file);
    std::fclose(file);
  }
  SetPaths(script, output);
  EncodeAndWait();
  EXPECT_TRUE(seam.messageBoxes.empty()) << seam.MessageTexts().at(0);
  const auto file = test_support::InspectAsf(output);
  ASSERT_TRUE(file.opened) << file.error;
  ASSERT_NE(file.Video(), nullptr);
  ASSERT_NE(file.Audio(), nullptr);
  EXPECT_EQ(file.Video()->decodedFrames, 50);
  EXPECT_NEAR(file.Audio()->Duration(), 2.0, 0.3);
}

TEST_F(EncodeTest, StopMidwayLeavesACompleteShorterFile) {
  // Long enough that a Stop pressed after a double-click's time still finds the job running.
  constexpr int kLongFrames = 2000;
  avi_fixture::WriteAvi(input, {avi_fixture::RgbVideo(160, 120, 24, kLongFrames)});
  SetPaths(input, output);
  onProgress = [&] { Click(IDC_ENCODE); };
  EncodeAndWait();
  EXPECT_EQ(onProgress, nullptr);
  const auto file = test_support::InspectAsf(output);
  ASSERT_TRUE(file.opened) << file.error;
  ASSERT_NE(file.Video(), nullptr);
  // Some frames but not all, and none broken: Stop finishes the file rather than discarding it.
  EXPECT_GT(file.Video()->decodedFrames, 0);
  EXPECT_LT(file.Video()->decodedFrames, kLongFrames);
  EXPECT_EQ(file.Video()->decodeErrors, 0);
}

TEST_F(EncodeTest, APressDuringSetUpNeverStartsASecondJob) {
  SetPaths(input, output);
  Click(IDC_ENCODE);
  // A second job would replace this handle, so comparing it shows whether the second press started
  // a thread.
  const HANDLE first = g_hEncodeThread;
  Click(IDC_ENCODE);
  EXPECT_EQ(g_hEncodeThread, first);
  ASSERT_TRUE(PumpUntil([] { return !g_bJobActive; }, 60000));
  EXPECT_EQ(Text(IDC_ENCODE), "Encode");
  const auto file = test_support::InspectAsf(output);
  ASSERT_TRUE(file.opened) << file.error;
  EXPECT_EQ(file.Video()->decodeErrors, 0);
  // The second press came within a double-click of the first: it was not taken as Stop.
  EXPECT_EQ(file.Video()->decodedFrames, kFrames);
  // A later Encode is a new job that runs to the end: the earlier press does not linger.
  std::filesystem::remove(output);
  EncodeAndWait();
  EXPECT_EQ(test_support::InspectAsf(output).Video()->decodedFrames, kFrames);
}

TEST_F(EncodeTest, APressWhileTheLastWorkerEndsStartsTheNextEncodeOnceItHasEnded) {
  SetPaths(input, output);
  // The state of a worker that has given the button back and still releases its job.
  g_bJobActive = true;
  g_bJobEnding = true;
  const HANDLE before = g_hEncodeThread;
  Click(IDC_ENCODE);
  // The condition is never met, so this simply runs the GUI for its full time, giving a job
  // started too early the chance to show.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(g_hEncodeThread, before);
  EXPECT_FALSE(std::filesystem::exists(output));
  // With both flags down the waiting press is carried out: a new handle appears without another
  // click.
  g_bJobEnding = false;
  g_bJobActive = false;
  ASSERT_TRUE(PumpUntil([&] { return g_hEncodeThread != before; }, 5000));
  ASSERT_TRUE(PumpUntil([] { return !g_bJobActive; }, 60000));
  EXPECT_EQ(test_support::InspectAsf(output).Video()->decodedFrames, kFrames);
}

// Each case makes its own window, so its clicks toggle fresh controls and not those left by the
// case before.
TEST_F(EncodeTest, StreamChoicesShapeTheFile) {
  struct Case {
    const char* name;
    std::vector<int> clicks;
    bool video;
    bool audio;
  };
  const Case cases[] = {
      {"multipass", {IDC_MULTIPASS}, true, true},
      {"audio off", {IDC_USE_AUDIO}, true, false},
      {"video off", {IDC_USE_VIDEO}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEncoderDlg window;
    ASSERT_TRUE(window.Create(IDD_ENCODER_DIALOG));
    for (int id : c.clicks)
      window.GetDlgItem(id)->SendMessage(BM_CLICK);
    const std::string out = registry.Folder() + "/" + c.name + ".wmv";
    window.m_InputFile.SetWindowText(input.c_str());
    window.m_OutputFile.SetWindowText(out.c_str());
    window.GetDlgItem(IDC_ENCODE)->SendMessage(BM_CLICK);
    ASSERT_TRUE(PumpUntil([] { return !g_bJobActive; }, 60000));
    window.DestroyWindow();
    EXPECT_TRUE(seam.messageBoxes.empty());
    const auto file = test_support::InspectAsf(out);
    ASSERT_TRUE(file.opened) << file.error;
    EXPECT_EQ(file.streams.size(), (c.video ? 1u : 0u) + (c.audio ? 1u : 0u));
    // Checked in both directions, so an unwanted stream fails too, and asserted because the stream
    // is dereferenced below.
    ASSERT_EQ(file.Video() != nullptr, c.video);
    ASSERT_EQ(file.Audio() != nullptr, c.audio);
    if (c.video) {
      EXPECT_EQ(file.Video()->decodedFrames, kFrames);
      EXPECT_EQ(file.Video()->decodeErrors, 0);
    }
    if (c.audio) {
      EXPECT_EQ(file.Audio()->decodeErrors, 0);
      EXPECT_NEAR(file.Audio()->Duration(), kFrames / 25.0, 0.5);
    }
  }
  g_bMultiPass = false;
}

TEST_F(EncodeTest, AMissingInputWithVideoOnIsRefusedBeforeAnyJob) {
  const std::string missing = registry.Folder() + "/missing.avs";
  SetPaths(missing, output);
  Click(IDC_ENCODE);
  EXPECT_FALSE(g_bJobActive);
  ASSERT_EQ(seam.messageBoxes.size(), 1u);
  // The box's own text, then why: the script is not there.
  const std::string reason = "Cannot open the script \"" + missing + "\"";
  // rfind with position 0 can match only at the start, so this is a starts-with test.
  EXPECT_EQ(seam.messageBoxes[0].text.rfind("Could not open input file!\n" + reason, 0), 0u)
      << seam.messageBoxes[0].text;
  // Owned by the main window, since the window itself raises it; the box for a failure inside the
  // job has no owner.
  EXPECT_EQ(seam.messageBoxes[0].owner, dialog.GetSafeHwnd());
  EXPECT_EQ(seam.messageBoxes[0].caption, AfxGetAppName());
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_EQ(Text(IDC_ENCODE), "Encode");

  // Enter in a box presses the default button, Encode, and leaves the window open.
  QTest::keyClick(WidgetOf(dialog.m_InputFile), Qt::Key_Return);
  // Two boxes now: the key made a full second attempt with the same outcome.
  ASSERT_EQ(seam.messageBoxes.size(), 2u);
  EXPECT_EQ(seam.messageBoxes[1].text, seam.messageBoxes[0].text);
  EXPECT_TRUE(dialog.IsWindowVisible());
}

TEST_F(EncodeTest, AMissingInputWithVideoOffFailsInTheJobAndTheWindowReturnsToIdle) {
  const std::string missing = registry.Folder() + "/missing.avs";
  // With video off the press is not refused up front, and the missing file is first noticed by the
  // job.
  Click(IDC_USE_VIDEO);
  SetPaths(missing, output);
  // Capturing starts before the job and ends after it, because the source's failure line is
  // printed to standard output while the job runs.
  testing::internal::CaptureStdout();
  EncodeAndWait();
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_NE(lines.find("Failed to initial AVI source " + missing), std::string::npos) << lines;
  ASSERT_EQ(seam.messageBoxes.size(), 1u);
  const MessageBoxRequest& box = seam.messageBoxes[0];
  EXPECT_EQ(box.text.rfind("FAILED(hr=0x", 0), 0u) << box.text;
  // The box quotes the failed call with its argument names, so the names used in that call are
  // part of what is compared.
  EXPECT_NE(box.text.find(") in converter.Initial( EncParams.szIn, FALSE, EncParams.szOut, "
                          "EncParams.pProfile, FALSE, TRUE, FALSE, -1 )\n"),
            std::string::npos)
      << box.text;
  EXPECT_NE(box.text.find("Cannot open the script \"" + missing + "\""), std::string::npos)
      << box.text;
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.caption, "Error");
}

TEST_F(EncodeTest, WithNeitherAudioNorVideoAnEmptyProfileGoesToAJobThatReportsItsFailure) {
  Click(IDC_USE_AUDIO);
  Click(IDC_USE_VIDEO);
  SetPaths(input, output);
  Click(IDC_ENCODE);
  EXPECT_TRUE(g_bJobActive);
  ASSERT_TRUE(PumpUntil([] { return !g_bJobActive; }, 60000));
  EXPECT_EQ(Text(IDC_ENCODE), "Encode");
  EXPECT_EQ(dialog.m_Progress.GetPos(), 0);
  // The writer refuses a profile without streams when writing begins; the user is told.
  ASSERT_EQ(seam.messageBoxes.size(), 1u);
  EXPECT_EQ(seam.messageBoxes[0].text.rfind("FAILED(hr=0x", 0), 0u);
  EXPECT_NE(seam.messageBoxes[0].text.find(") in converter.Convert()\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(output));
}

// Frame rate 0 fails while the video stream is built, where CreateVideoMediaType refuses rates
// that are not above 0; the other three get through to the job and fail in Convert. Either way the
// message names the box at fault.
TEST_F(EncodeTest, AbsurdNumbersEndInAMessageNotACrash) {
  struct Case {
    const char* name;
    int box;
    const char* text;
    const char* failedCall;
    const char* reason;
  };
  const Case cases[] = {
      {"frame rate 0", IDC_FPS, "0", ") in CreateVideoStream( &pNewStreamConfig, ",
       "FPS must be a number above 0."},
      {"width beyond any frame", IDC_WIDTH, "99999999999", ") in converter.Convert()\n",
       "Width must be a whole number from 1 to 2147483647."},
      {"bit rate of letters", IDC_BITRATE, "fast", ") in converter.Convert()\n",
       "Bitrate must be a whole number from 1 to 2147483647."},
      {"height below any frame", IDC_HEIGHT, "-99999999999", ") in converter.Convert()\n",
       "Height must be a whole number from 1 to 2147483647."},
  };
  // The width and height boxes count only when the input's own size is not used.
  Click(IDC_USE_INPUT_SIZE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seam.messageBoxes.clear();
    std::filesystem::remove(output);
    // Valid values go into all four boxes first, so only the box of this case is wrong and nothing
    // lingers from the case before.
    dialog.m_FPS.SetWindowText("25");
    dialog.m_Width.SetWindowText("64");
    dialog.m_Height.SetWindowText("48");
    dialog.m_Bitrate.SetWindowText("600000");
    dialog.GetDlgItem(c.box)->SetWindowText(c.text);
    SetPaths(input, output);
    Click(IDC_ENCODE);
    ASSERT_TRUE(PumpUntil([] { return !g_bJobActive; }, 60000));
    EXPECT_EQ(Text(IDC_ENCODE), "Encode");
    ASSERT_EQ(seam.messageBoxes.size(), 1u);
    EXPECT_NE(seam.messageBoxes[0].text.find(c.failedCall), std::string::npos)
        << seam.messageBoxes[0].text;
    EXPECT_NE(seam.messageBoxes[0].text.find(c.reason), std::string::npos)
        << seam.messageBoxes[0].text;
  }
}

TEST_F(EncodeTest, PathsTooLongForTheJobAreRefusedWhole) {
  // The 260 letters alone pass the limit of 259, whatever the folder's length.
  const std::string longPath = registry.Folder() + "/" + std::string(260, 'a') + ".wmv";
  SetPaths(input, longPath);
  Click(IDC_ENCODE);
  // Refused, not cut short: a shortened path would name a different file.
  EXPECT_FALSE(g_bJobActive);
  ASSERT_EQ(seam.messageBoxes.size(), 1u);
  EXPECT_EQ(seam.messageBoxes[0].owner, dialog.GetSafeHwnd());
  EXPECT_NE(seam.messageBoxes[0].text.find("too long"), std::string::npos);
}

// DoModal blocks until the window closes, so the presses come from timers that run inside its
// loop. The first asks to close with Cancel, the second with the close box while the job is still
// winding down.
TEST_F(EncodeTest, ClosingDuringAnEncodeStopsItAndClosesOnceTheFileIsComplete) {
  CEncoderDlg window;
  bool closedWhileActive = false;
  bool stayedOpen = false;
  int presses = 0;
  QTimer look;
  look.setInterval(1);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (window.GetSafeHwnd() == nullptr)
      return;
    if (presses == 0 && window.m_Progress.GetPos() > 0) {
      window.GetDlgItem(IDCANCEL)->SendMessage(BM_CLICK);
      ++presses;
    } else if (presses == 1) {
      // Still open and answering: the close box asks again, and waits likewise.
      stayedOpen = window.IsWindowVisible() && g_bJobActive;
      WidgetOf(window)->close();
      ++presses;
    }
  });
  // Fires once DoModal's loop is turning, when the controls exist.
  QTimer::singleShot(0, [&] {
    window.m_InputFile.SetWindowText(input.c_str());
    window.m_OutputFile.SetWindowText(output.c_str());
    window.GetDlgItem(IDC_ENCODE)->SendMessage(BM_CLICK);
    look.start();
  });
  window.DoModal();
  // Read straight after DoModal returns: false shows that the window waited for the job.
  closedWhileActive = g_bJobActive;
  look.stop();
  EXPECT_FALSE(closedWhileActive);
  EXPECT_EQ(presses, 2);
  EXPECT_TRUE(stayedOpen);
  const auto file = test_support::InspectAsf(output);
  ASSERT_TRUE(file.opened) << file.error;
  // Fewer than 250 frames show that the job was stopped and not merely waited for.
  EXPECT_LT(file.Video()->decodedFrames, kFrames);
  EXPECT_EQ(file.Video()->decodeErrors, 0);
}

// An AVI file as FFmpeg writes it (MPEG-4 video, MP3 audio) and an MP4 file encode from the
// window with their frames and duration.
TEST_F(EncodeTest, CompressedAviAndMp4FilesEncode) {
  for (const char* name : {"ffmpeg.avi", "camera.mp4"}) {
    SCOPED_TRACE(name);
    const std::string media = registry.Folder() + "/" + name;
    ASSERT_TRUE(ffmpeg_cli::Run(
        "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi "
        "-i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -shortest -c:v mpeg4 "
        "-c:a libmp3lame '" +
        media + "'"));
    // FFmpeg's AVI muxer moves a frame to cover the audio and leaves an empty chunk (a dropped
    // frame) for it: the frames span FFmpeg's frame times.
    const auto decoded = ffmpeg_cli::FrameMd5(media, "yuv420p");
    // Also guards back() and front(), which need at least one frame.
    ASSERT_FALSE(decoded.empty());
    // Counts the time slots from first to last frame, not the frames decoded: times 0 to 24 with
    // one missing still give 25.
    const int frames = static_cast<int>(decoded.back().pts - decoded.front().pts + 1);
    std::filesystem::remove(output);
    SetPaths(media, output);
    EncodeAndWait();
    EXPECT_TRUE(seam.messageBoxes.empty()) << seam.MessageTexts().at(0);
    const auto file = test_support::InspectAsf(output);
    ASSERT_TRUE(file.opened) << file.error;
    ASSERT_NE(file.Video(), nullptr);
    ASSERT_NE(file.Audio(), nullptr);
    EXPECT_EQ(file.Video()->decodedFrames, frames);
    EXPECT_NEAR(file.Video()->Duration(), frames / 25.0, 0.1);
    EXPECT_NEAR(file.Audio()->Duration(), 1.0, 0.15);
  }
}

}  // namespace
