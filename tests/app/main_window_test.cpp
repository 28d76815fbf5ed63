/*
 * Drives the encoder window with clicks, list choices, file dialogs and drops, then compares its
 * controls, flags and proposed paths with what is expected. Tests that try several click sequences
 * open a window per case, because a click toggles state that would otherwise carry over. File
 * dialogs are answered by the fixture's seam: a test queues the answer, the click runs the dialog
 * to its end, and the recorded request can then be inspected. The codec and format lists are
 * compared with what the runtime enumerates, so those tests hold no fixed names.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/win32/strings.h"
#include "profile/CodecCatalogue.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/avi_fixture_writer.h"

namespace {

TEST_F(MainWindowTest, AFreshStartShowsTheDefaults) {
  // A null text or an empty check means that the property is not compared for that control; the
  // lists, for example, have their contents checked elsewhere.
  struct Expected {
    int id;
    const char* text;
    bool enabled;
    std::optional<int> check;
  };
  const Expected table[] = {
      {IDCANCEL, "Quit", true, {}},
      {IDC_ENCODE, "Encode", true, {}},
      {IDC_USE_AUDIO, "Use Audio", true, BST_CHECKED},
      {IDC_USE_VIDEO, "Use Video", true, BST_CHECKED},
      {IDC_BITRATE, "600000", true, {}},
      {IDC_QUALITY, "100", true, {}},
      {IDC_SECS_PER_KF, "5", true, {}},
      {IDC_FPS, "25", true, {}},
      {IDC_WIDTH, "352", false, {}},
      {IDC_HEIGHT, "288", false, {}},
      {IDC_USE_INPUT_SIZE, "Use Input Size", true, BST_CHECKED},
      {IDC_USE_VBR, "Use VBR", true, BST_UNCHECKED},
      {IDC_USE_MAX_BITRATE, "Max Bitrate", false, BST_UNCHECKED},
      {IDC_MAX_BITRATE, "", false, {}},
      {IDC_VBR_QUALITY, "100", false, {}},
      {IDC_INPUT_FILE, "", true, {}},
      {IDC_OUTPUT_FILE, "", true, {}},
      {IDC_BROWSE_INPUT, "...", true, {}},
      {IDC_BROWSE_OUTPUT, "...", true, {}},
      {IDC_MULTIPASS, "Use MultiPass Encoding", true, BST_UNCHECKED},
      {IDC_ADVANCED_OPTIONS, "Advanced Options", true, {}},
      {IDC_AUDIO_CODEC, nullptr, true, {}},
      {IDC_AUDIO_FORMAT, nullptr, true, {}},
      {IDC_VIDEO_CODEC, nullptr, true, {}},
      {IDC_VBR_MODE, nullptr, false, {}},
      {IDC_PROGRESS, nullptr, true, {}},
  };
  for (const Expected& e : table) {
    // Names the control id in a failure, since all rows share the same assertions.
    SCOPED_TRACE(e.id);
    ASSERT_NE(dialog.GetDlgItem(e.id), nullptr);
    if (e.text) {
      EXPECT_EQ(Text(e.id), e.text);
    }
    EXPECT_EQ(Enabled(e.id), e.enabled);
    if (e.check) {
      EXPECT_EQ(static_cast<int>(dialog.IsDlgButtonChecked(e.id)), *e.check);
    }
  }
  EXPECT_EQ(dialog.m_Progress.GetPos(), 0);
  EXPECT_FALSE(g_bMultiPass);
  EXPECT_TRUE(seam.messageBoxes.empty());

  // Insertion order, not sorted: "Constrained" is index 1.
  ASSERT_EQ(dialog.m_VBRMode.GetCount(), 3);
  const char* const modes[] = {"Quality", "Constrained", "Unconstrained"};
  for (int i = 0; i < 3; ++i) {
    CString text;
    dialog.m_VBRMode.GetLBText(i, text);
    EXPECT_EQ(text.str(), modes[i]);
  }
  EXPECT_EQ(dialog.m_VBRMode.GetCurSel(), 0);
  for (const CComboBox* list : {&dialog.m_AudioCodec, &dialog.m_AudioFormat, &dialog.m_VideoCodec})
    EXPECT_EQ(list->GetCurSel(), 0);
}

// Each row must sit at the runtime's own codec index and carry that index as its item data. Other
// tests rely on this when they use a row number as a codec number.
TEST_F(MainWindowTest, TheCodecListsHoldTheRuntimesCodecsInItsOrder) {
  IWMCodecInfo3* info = nullptr;
  ASSERT_EQ(EnsureIWMCodecInfo3(&info), S_OK);
  for (auto [type, list] : {std::pair{&WMMEDIATYPE_Audio, &dialog.m_AudioCodec},
                            std::pair{&WMMEDIATYPE_Video, &dialog.m_VideoCodec}}) {
    DWORD count = 0;
    ASSERT_EQ(info->GetCodecInfoCount(*type, &count), S_OK);
    ASSERT_GT(count, 0u);
    ASSERT_EQ(list->GetCount(), static_cast<int>(count));
    for (DWORD i = 0; i < count; ++i) {
      WCHAR name[256];
      // The length is both input and output: it gives the buffer's capacity in characters and
      // comes back as the length of the name. It therefore has to be set to 256 again for each
      // codec.
      DWORD length = 256;
      ASSERT_EQ(info->GetCodecName(*type, i, name, &length), S_OK);
      std::string expected;
      WideToUtf8(name, &expected);
      CString text;
      list->GetLBText(static_cast<int>(i), text);
      EXPECT_EQ(text.str(), expected);
      EXPECT_EQ(list->GetItemData(static_cast<int>(i)), i);
    }
  }
  // Gives back the reference that EnsureIWMCodecInfo3 handed out at the start of the test.
  info->Release();
}

// The audio format list of a codec as the runtime enumerates it: constant bit rate, then one-pass
// and two-pass VBR, each item's data the format index + passes × VBR_OFFSET.
std::vector<std::pair<std::string, DWORD>> ExpectedFormats(IWMCodecInfo3* info, DWORD codec) {
  std::vector<std::pair<std::string, DWORD>> items;
  // The order of these pairs is the order of the rows expected in the list, so changing it would
  // break the comparison by position.
  for (auto [vbr, passes] : {std::pair{FALSE, 0u}, std::pair{TRUE, 1u}, std::pair{TRUE, 2u}}) {
    DWORD count = 0;
    // The enumeration setting has to be applied before the count is asked for, because it decides
    // which formats the runtime reports. A codec that refuses a variant simply adds no rows for
    // it.
    if (FAILED(ApplyVbrEnumeration(info, WMMEDIATYPE_Audio, codec, vbr, passes)) ||
        FAILED(info->GetCodecFormatCount(WMMEDIATYPE_Audio, codec, &count)))
      continue;
    for (DWORD i = 0; i < count; ++i) {
      WCHAR text[512];
      DWORD length = 512;
      // A failed description ends this variant only; the rows gathered so far stay, and the next
      // variant is still tried.
      if (FAILED(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, codec, i, nullptr, text, &length)))
        break;
      std::string narrow;
      WideToUtf8(text, &narrow);
      // Format 3 of the two-pass variant, for example, is expected as 3 + 2 × VBR_OFFSET, while
      // format 3 at constant bit rate is just 3.
      items.emplace_back(narrow, i + passes * VBR_OFFSET);
    }
  }
  return items;
}

TEST_F(MainWindowTest, EachAudioCodecListsItsFormatsWithPackedItemData) {
  IWMCodecInfo3* info = nullptr;
  ASSERT_EQ(EnsureIWMCodecInfo3(&info), S_OK);
  std::set<DWORD> variantsSeen;
  // A fresh window already has codec 0 selected. Counting down from the last codec makes the first
  // choice a real change when there are several, and codec 0 is then refilled after another
  // codec's formats were shown.
  for (int codec = dialog.m_AudioCodec.GetCount() - 1; codec >= 0; --codec) {
    SCOPED_TRACE(codec);
    Choose(IDC_AUDIO_CODEC, codec);
    const auto expected = ExpectedFormats(info, static_cast<DWORD>(codec));
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(dialog.m_AudioFormat.GetCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      CString text;
      dialog.m_AudioFormat.GetLBText(static_cast<int>(i), text);
      EXPECT_EQ(text.str(), expected[i].first);
      const DWORD data = static_cast<DWORD>(dialog.m_AudioFormat.GetItemData(static_cast<int>(i)));
      EXPECT_EQ(data, expected[i].second);
      // Dividing gives back the number of passes, because the format index is the remainder below
      // VBR_OFFSET.
      variantsSeen.insert(data / VBR_OFFSET);
    }
    EXPECT_EQ(dialog.m_AudioFormat.GetCurSel(), 0);
  }
  // A codec the runtime does not know lists nothing.
  EXPECT_EQ(dialog.FillAudioFormats(static_cast<DWORD>(dialog.m_AudioCodec.GetCount())), S_OK);
  // The index passed is one past the last codec and the call still reports success. The empty list
  // shows that the formats left from codec 0 were cleared as well.
  EXPECT_EQ(dialog.m_AudioFormat.GetCount(), 0);
  // Constant bit rate and one-pass VBR formats both exist, so both packings were exercised.
  EXPECT_TRUE(variantsSeen.count(0));
  EXPECT_TRUE(variantsSeen.count(1));
  info->Release();
}

// A step of the user: a click on a control, or a choice of VBR mode.
struct Mode {
  // The row in the VBR mode list: 0 is Quality, 1 is Constrained and 2 is Unconstrained. The
  // wrapper type keeps a row apart from a control id, which is a plain int in the same variant.
  int index;
};
using Step = std::variant<int, Mode>;

// One sequence of steps from a fresh window and its outcome, written as a difference from
// kFreshEnabled. The expected set is the fresh one plus enabledBeyondFresh, minus disabledOfFresh.
// For "audio off" that is the nine fresh controls without the two audio lists, so seven.
struct EnableCase {
  const char* name;
  std::vector<Step> steps;
  std::set<int> enabledBeyondFresh;
  std::set<int> disabledOfFresh;
};

// Only these controls are examined. An id used in one of the sets below must also appear here, or
// the enabled set could never equal the expected one.
const std::set<int> kDependents = {
    IDC_AUDIO_FORMAT, IDC_AUDIO_CODEC, IDC_VIDEO_CODEC,     IDC_BITRATE,     IDC_QUALITY,
    IDC_SECS_PER_KF,  IDC_FPS,         IDC_WIDTH,           IDC_HEIGHT,      IDC_USE_INPUT_SIZE,
    IDC_USE_VBR,      IDC_VBR_MODE,    IDC_USE_MAX_BITRATE, IDC_MAX_BITRATE, IDC_VBR_QUALITY};
// Has to agree with the enabled column of the table in AFreshStartShowsTheDefaults.
const std::set<int> kFreshEnabled = {IDC_AUDIO_FORMAT, IDC_AUDIO_CODEC,    IDC_VIDEO_CODEC,
                                     IDC_BITRATE,      IDC_QUALITY,        IDC_SECS_PER_KF,
                                     IDC_FPS,          IDC_USE_INPUT_SIZE, IDC_USE_VBR};
// The fresh set without the two audio lists. Width, height and the VBR details are not in it
// because they are disabled in a fresh window; a case that enabled them earlier expects them
// disabled too once video is off, as it lists nothing in enabledBeyondFresh.
const std::set<int> kVideoControls = {IDC_VIDEO_CODEC, IDC_BITRATE, IDC_QUALITY,
                                      IDC_SECS_PER_KF, IDC_FPS,     IDC_USE_INPUT_SIZE,
                                      IDC_USE_VBR};

TEST_F(MainWindowTest, ClicksAndChoicesEnableTheDependentControls) {
  const int audio = IDC_USE_AUDIO, video = IDC_USE_VIDEO, size = IDC_USE_INPUT_SIZE,
            vbr = IDC_USE_VBR, max = IDC_USE_MAX_BITRATE;
  // The outcome depends on the path taken, not just on the final check marks. Choosing Constrained
  // enables the bitrate field while its box is still unchecked, but checking and unchecking the
  // box disables the field. In Quality mode the max bitrate box is disabled after choosing that
  // mode, yet enabled after video goes off and on. Simplifying the window's enabling logic to a
  // function of the flags alone would fail these rows.
  const EnableCase cases[] = {
      {"fresh", {}, {}, {}},
      {"audio off", {audio}, {}, {IDC_AUDIO_CODEC, IDC_AUDIO_FORMAT}},
      {"audio off and on", {audio, audio}, {}, {}},
      {"video off", {video}, {}, kVideoControls},
      {"input size off", {size}, {IDC_WIDTH, IDC_HEIGHT}, {}},
      {"input size on, video off and on", {video, video}, {}, {}},
      {"input size off, video off and on", {size, video, video}, {IDC_WIDTH, IDC_HEIGHT}, {}},
      {"input size off, video off", {size, video}, {}, kVideoControls},
      {"VBR on", {vbr}, {IDC_VBR_MODE, IDC_VBR_QUALITY}, {}},
      {"VBR on, constrained",
       {vbr, Mode{1}},
       {IDC_VBR_MODE, IDC_VBR_QUALITY, IDC_USE_MAX_BITRATE, IDC_MAX_BITRATE},
       {}},
      {"VBR on, constrained, then quality",
       {vbr, Mode{1}, Mode{0}},
       {IDC_VBR_MODE, IDC_VBR_QUALITY},
       {}},
      {"VBR on, unconstrained", {vbr, Mode{2}}, {IDC_VBR_MODE, IDC_VBR_QUALITY}, {}},
      {"VBR on, quality, video off and on",
       {vbr, video, video},
       {IDC_VBR_MODE, IDC_VBR_QUALITY, IDC_USE_MAX_BITRATE},
       {}},
      {"VBR on, constrained, max bitrate on and off",
       {vbr, Mode{1}, max, max},
       {IDC_VBR_MODE, IDC_VBR_QUALITY, IDC_USE_MAX_BITRATE},
       {}},
      {"VBR on, constrained, max bitrate on, VBR off",
       {vbr, Mode{1}, max, vbr},
       {IDC_MAX_BITRATE},
       {}},
      {"VBR on, constrained, VBR off and on",
       {vbr, Mode{1}, vbr, vbr},
       {IDC_VBR_MODE, IDC_VBR_QUALITY, IDC_USE_MAX_BITRATE},
       {}},
      {"VBR on, constrained, max bitrate on, video off and on",
       {vbr, Mode{1}, max, video, video},
       {IDC_VBR_MODE, IDC_VBR_QUALITY, IDC_USE_MAX_BITRATE, IDC_MAX_BITRATE},
       {}},
      {"VBR on, constrained, video off", {vbr, Mode{1}, video}, {}, kVideoControls},
  };
  for (const EnableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window starts from the default state, so the steps of one case cannot toggle what an
    // earlier case left behind.
    CEncoderDlg window;
    ASSERT_TRUE(window.Create(IDD_ENCODER_DIALOG));
    for (const Step& step : c.steps) {
      if (const int* id = std::get_if<int>(&step)) {
        window.GetDlgItem(*id)->SendMessage(BM_CLICK);
      } else {
        // Does what Choose does, but on this case's window, as Choose works on the fixture's
        // dialog.
        window.m_VBRMode.SetCurSel(std::get<Mode>(step).index);
        window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_VBR_MODE, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(window.m_VBRMode.GetSafeHwnd()));
      }
    }
    std::set<int> expected = kFreshEnabled;
    expected.insert(c.enabledBeyondFresh.begin(), c.enabledBeyondFresh.end());
    for (int id : c.disabledOfFresh)
      expected.erase(id);
    std::set<int> enabled;
    for (int id : kDependents) {
      if (window.GetDlgItem(id)->IsWindowEnabled())
        enabled.insert(id);
    }
    // Comparing whole sets catches a control that is wrongly enabled as well as one that is
    // wrongly disabled, and a failure prints both lists of ids.
    EXPECT_EQ(enabled, expected);
    // Flags and check marks stay equal.
    EXPECT_EQ(window.m_bUseAudio, window.m_UseAudio.GetCheck() == BST_CHECKED);
    EXPECT_EQ(window.m_bUseVideo, window.m_UseVideo.GetCheck() == BST_CHECKED);
    EXPECT_EQ(window.m_bUseInputSize, window.m_UseInputSize.GetCheck() == BST_CHECKED);
    EXPECT_EQ(window.m_bUseVBR, window.m_UseVBR.GetCheck() == BST_CHECKED);
    EXPECT_EQ(window.m_bUseMaxBitrate, window.m_UseMaxBitrate.GetCheck() == BST_CHECKED);
    window.DestroyWindow();
  }
}

// The flag is a global that outlives the window, so the second click also leaves it false for the
// tests that follow.
TEST_F(MainWindowTest, MultiPassFollowsItsCheckBox) {
  Click(IDC_MULTIPASS);
  EXPECT_TRUE(g_bMultiPass);
  Click(IDC_MULTIPASS);
  EXPECT_FALSE(g_bMultiPass);
}

TEST_F(MainWindowTest, ChoosingAnInputProposesTheOutputPath) {
  struct Case {
    const char* chosen;
    std::vector<int> clicks;
    const char* expectedOutput;
  };
  // The extension is replaced from the last dot of the whole path, even if that dot is in a folder
  // name: "/home/ann/my.clips/movie" gives "/home/ann/my.wmv". A path with no dot leaves the
  // output field as it was. The new extension is wma only when video is off and audio is on; with
  // both off it is wmv again.
  const Case cases[] = {
      {"/home/ann/clips/movie.avs", {}, "/home/ann/clips/movie.wmv"},
      {"/home/ann/clips/movie.avs", {IDC_USE_VIDEO}, "/home/ann/clips/movie.wma"},
      {"/home/ann/clips/movie.avs", {IDC_USE_VIDEO, IDC_USE_AUDIO}, "/home/ann/clips/movie.wmv"},
      {"/home/ann/clips/movie.avs", {IDC_USE_AUDIO}, "/home/ann/clips/movie.wmv"},
      {"/home/ann/clips/movie.v2.avi", {}, "/home/ann/clips/movie.v2.wmv"},
      {"/home/ann/my.clips/movie", {}, "/home/ann/my.wmv"},
      {"/home/ann/clips/movie", {}, "/kept/before.wmv"},
      {"/home/ann/clips/vidéo.avs", {}, "/home/ann/clips/vidéo.wmv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen) + " after " + std::to_string(c.clicks.size()) + " clicks");
    CEncoderDlg window;
    ASSERT_TRUE(window.Create(IDD_ENCODER_DIALOG));
    for (int id : c.clicks)
      window.GetDlgItem(id)->SendMessage(BM_CLICK);
    // A known earlier value lets the case without a dot tell an untouched field from one that was
    // cleared.
    window.m_OutputFile.SetWindowText("/kept/before.wmv");
    // The answer has to be queued before the click, because SendMessage returns only after the
    // dialog has been answered.
    seam.fileAnswers.push_back(std::string(c.chosen));
    window.GetDlgItem(IDC_BROWSE_INPUT)->SendMessage(BM_CLICK);
    CString text;
    window.m_InputFile.GetWindowText(text);
    EXPECT_EQ(text.str(), c.chosen);
    window.m_OutputFile.GetWindowText(text);
    EXPECT_EQ(text.str(), c.expectedOutput);
    window.DestroyWindow();
  }
  // The seam records requests from every window in the test, so index 0 belongs to the first case.
  const FileDialogRequest& request = seam.fileDialogs.at(0);
  EXPECT_TRUE(request.open);
  EXPECT_EQ(request.defaultExtension, "avs");
  EXPECT_EQ(request.fileName, "");
  // The mask limits the check to these two flags; others may be set without failing the test.
  EXPECT_EQ(request.flags & (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT),
            OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  ASSERT_EQ(request.filters.size(), 3u);
  EXPECT_EQ(request.filters[0].description, "AVS Files (*.avs)");
  EXPECT_EQ(request.filters[0].patterns, "*.avs");
  const FileFilter& media = request.filters[1];
  EXPECT_EQ(media.description, "Media Files (" + media.patterns + ")");
  // Semicolons at both ends let each type be searched for as a complete entry. "*.avi;*.ts"
  // becomes ";*.avi;*.ts;", where ";*.ts;" is found, while a longer extension that merely begins
  // with "ts" would not match.
  const std::string patterns = ";" + media.patterns + ";";
  for (const char* type :
       {"avi", "mp4", "mkv", "mov", "mpg", "ts", "wmv", "asf", "flv", "webm", "wav", "flac"})
    EXPECT_NE(patterns.find(std::string(";*.") + type + ";"), std::string::npos) << type;
  EXPECT_EQ(request.filters[2].description, "All Files (*.*)");
  EXPECT_EQ(request.filters[2].patterns, "*.*");
}

TEST_F(MainWindowTest, TheProposalNeverNamesAFileTheInputReads) {
  // Real files are needed here, since the proposal depends on what the script reads and on which
  // names are taken on disk.
  const std::string folder = registry.Folder();
  // A script whose source has the name the output would get, as DVD and camera projects have.
  avi_fixture::WriteAvi(folder + "/movie.wmv", {avi_fixture::RgbVideo(16, 16, 24, 2)});
  // The temporary stream is closed at the end of the statement, so the script is complete on disk
  // before the window looks at it.
  std::ofstream(folder + "/movie.avs") << "DirectShowSource(\"movie.wmv\")\n";
  std::ofstream(folder + "/other.wmv") << "an old output";
  std::ofstream(folder + "/other.avs") << "DirectShowSource(\"movie.wmv\")\n";
  // An existing file alone does not change the proposal; being read by the input does. Both
  // "movie" inputs read movie.wmv and so get "-1", whereas other.avs reads movie.wmv but would
  // write other.wmv, which stays as the proposal.
  const struct {
    std::string chosen, expected;
  } cases[] = {
      {folder + "/movie.avs", folder + "/movie-1.wmv"},
      {folder + "/movie.wmv", folder + "/movie-1.wmv"},  // the input itself
      {folder + "/other.avs", folder + "/other.wmv"},    // an old output is proposed as before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    seam.fileAnswers.push_back(c.chosen);
    Click(IDC_BROWSE_INPUT);
    CString text;
    dialog.m_OutputFile.GetWindowText(text);
    EXPECT_EQ(text.str(), c.expected);
  }
  // The next free name: "-1" is taken.
  std::ofstream(folder + "/movie-1.wmv") << "taken";
  // Once a number is needed, names already on disk are passed over: movie.wmv is read by the
  // script and movie-1.wmv exists, which leaves movie-2.wmv.
  seam.fileAnswers.push_back(folder + "/movie.avs");
  Click(IDC_BROWSE_INPUT);
  CString text;
  dialog.m_OutputFile.GetWindowText(text);
  EXPECT_EQ(text.str(), folder + "/movie-2.wmv");
}

TEST_F(MainWindowTest, CancelledFileDialogsChangeNothing) {
  dialog.m_InputFile.SetWindowText("/in/a.avs");
  dialog.m_OutputFile.SetWindowText("/out/a.wmv");
  // No answer is queued for either dialog, so both end as cancelled, though the seam still records
  // them.
  Click(IDC_BROWSE_INPUT);
  Click(IDC_BROWSE_OUTPUT);
  EXPECT_EQ(seam.fileDialogs.size(), 2u);
  EXPECT_EQ(Text(IDC_INPUT_FILE), "/in/a.avs");
  EXPECT_EQ(Text(IDC_OUTPUT_FILE), "/out/a.wmv");
}

TEST_F(MainWindowTest, TheOutputBrowserOffersWindowsMediaVideoFiles) {
  for (int clicks = 0; clicks < 2; ++clicks) {
    // The number in the name differs between the passes, so the second check cannot succeed on the
    // path left by the first.
    seam.fileAnswers.push_back(std::string("/out/chosen") + std::to_string(clicks) + ".wmv");
    Click(IDC_BROWSE_OUTPUT);
    EXPECT_EQ(Text(IDC_OUTPUT_FILE), "/out/chosen" + std::to_string(clicks) + ".wmv");
    const FileDialogRequest& request = seam.fileDialogs.back();
    EXPECT_FALSE(request.open);
    // The same whether or not video is on.
    EXPECT_EQ(request.defaultExtension, "wmv");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, "WMV Files (*.wmv)");
    EXPECT_EQ(request.filters[0].patterns, "*.wmv");
    EXPECT_EQ(request.flags & OFN_OVERWRITEPROMPT, OFN_OVERWRITEPROMPT);
    // Turns video off for the second pass, which then expects exactly the same request.
    Click(IDC_USE_VIDEO);
  }
  // Choosing an output does not fill in the input, unlike the other direction, where an input
  // proposes an output.
  EXPECT_EQ(Text(IDC_INPUT_FILE), "");
}

TEST_F(MainWindowTest, ADroppedFileIsTakenAsTheInput) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/home/ann/clips/dropped.avs")});
  // Drops arrive as Qt events, so they are sent to the widget behind the dialog instead of going
  // through a window message.
  QWidget* window = WidgetOf(dialog);
  ASSERT_NE(window, nullptr);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The enter event goes first, as in a real drag. sendEvent returns after the event has been
  // handled, so the fields can be read straight after the drop.
  QCoreApplication::sendEvent(window, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  EXPECT_EQ(Text(IDC_INPUT_FILE), "/home/ann/clips/dropped.avs");
  EXPECT_EQ(Text(IDC_OUTPUT_FILE), "/home/ann/clips/dropped.wmv");
}

TEST_F(MainWindowTest, ADropIsTakenAsACopyNeverAMove) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/home/ann/clips/moved.avs")});
  QWidget* window = WidgetOf(dialog);
  ASSERT_NE(window, nullptr);
  // A file manager proposes a move (as for a drag within one disk) and allows a copy.
  const Qt::DropActions both = Qt::MoveAction | Qt::CopyAction;
  QDragEnterEvent enter(QPoint(5, 5), both, &data, Qt::LeftButton, Qt::NoModifier);
  // Proposing the move explicitly means that the copy action seen afterwards was set by the
  // window. If the move were left in place, the drag's source could delete its file after the
  // drop.
  enter.setDropAction(Qt::MoveAction);
  QCoreApplication::sendEvent(window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(5, 5), both, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(Qt::MoveAction);
  QCoreApplication::sendEvent(window, &drop);
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  EXPECT_EQ(Text(IDC_INPUT_FILE), "/home/ann/clips/moved.avs");
  // A drag that can only move is refused: what is dropped here is never taken away.
  QMimeData other;
  other.setUrls({QUrl::fromLocalFile("/home/ann/clips/other.avs")});
  QDragEnterEvent moveOnly(QPoint(5, 5), Qt::MoveAction, &other, Qt::LeftButton, Qt::NoModifier);
  // The event starts out refused, so it ends up accepted only if the window accepts it.
  moveOnly.ignore();
  QCoreApplication::sendEvent(window, &moveOnly);
  EXPECT_FALSE(moveOnly.isAccepted());
}

TEST_F(MainWindowTest, TheFileDialogsStartInTheFoldersLastUsed) {
  const std::string clips = registry.Folder() + "/clips";
  const std::string renders = registry.Folder() + "/renders";
  std::filesystem::create_directories(clips);
  std::filesystem::create_directories(renders);
  // Nothing kept yet: the working folder, as the dialogs start without one.
  seam.fileAnswers.push_back(clips + "/movie.avs");
  Click(IDC_BROWSE_INPUT);
  // Requests are numbered across both windows of this test: 0 and 1 come from the fixture's
  // dialog, 2 and 3 from the later one.
  EXPECT_EQ(seam.fileDialogs.at(0).initialFolder, "");
  // The output dialog starts beside the input.
  seam.fileAnswers.push_back(renders + "/movie.wmv");
  Click(IDC_BROWSE_OUTPUT);
  EXPECT_EQ(seam.fileDialogs.at(1).initialFolder, clips);
  // A new window (a later run of the program) starts where the last choices were made.
  CEncoderDlg later;
  // The first window is still open and hands nothing over, so the folders must have been stored
  // when the files were chosen, not when the window closes.
  ASSERT_TRUE(later.Create(IDD_ENCODER_DIALOG));
  // An empty answer cancels the dialog; only the folder it started in matters here.
  seam.fileAnswers.push_back(std::nullopt);
  later.GetDlgItem(IDC_BROWSE_INPUT)->SendMessage(BM_CLICK);
  EXPECT_EQ(seam.fileDialogs.at(2).initialFolder, clips);
  seam.fileAnswers.push_back(std::nullopt);
  later.GetDlgItem(IDC_BROWSE_OUTPUT)->SendMessage(BM_CLICK);
  // The two folders are kept separately. The output dialog used the input's folder only while it
  // had none of its own.
  EXPECT_EQ(seam.fileDialogs.at(3).initialFolder, renders);
  later.DestroyWindow();
}

}  // namespace

namespace {

TEST_F(MainWindowTest, AdvancedOptionsRunsTheCodecOptionsWindowModallyOverTheMainWindow) {
  // The application object outlives this test's dialog, so the pointer is set only around the
  // click and cleared again afterwards.
  AfxGetApp()->m_pMainWnd = &dialog;
  const std::string before = registry.Read();
  std::string title;
  bool ownedByMain = false;
  bool blocksTheApplication = false;
  // The click does not return while the options window is open. The timer is therefore set up
  // beforehand and fires inside the modal loop, where it notes what it sees in the locals and then
  // closes the window so that the click can return.
  QTimer::singleShot(0, [&] {
    QWidget* options = QApplication::activeModalWidget();
    ASSERT_NE(options, nullptr);
    title = options->windowTitle().toStdString();
    ownedByMain = options->parentWidget() == WidgetOf(dialog);
    blocksTheApplication = options->windowModality() == Qt::ApplicationModal;
    options->close();
  });
  Click(IDC_ADVANCED_OPTIONS);
  AfxGetApp()->m_pMainWnd = nullptr;
  EXPECT_EQ(title, "VC-1 Advanced Profile Options");
  EXPECT_TRUE(ownedByMain);
  EXPECT_TRUE(blocksTheApplication);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Opening the options and closing them again without a change must leave the stored settings as
  // they were.
  EXPECT_EQ(registry.Read(), before);
}

}  // namespace
