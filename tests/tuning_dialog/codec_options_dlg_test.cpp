/*
 * Drives the codec options window as a user would and checks what it shows and what it leaves in
 * the registry. A test stores values first, opens the window, changes lists or text, presses OK or
 * Cancel, and then reads the registry again. Controls are reached by their row in g_CodecSettings,
 * because identifiers repeat between the window's two groups of rows. The last two tests look at
 * the Qt side: the order in which Tab moves, and how tooltip text is broken into lines.
 */
#include "tuning/CodecOptionsDlg.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QToolTip>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

#include "platform/mfc/qt/native_window.h"
#include "platform/mfc/qt/tool_tip_window.h"
#include "tests/support/gui_test_environment.h"
#include "tests/support/scoped_registry.h"
#include "tuning/CodecSettings.h"

namespace {

char program_name[] = "tuning_dialog_tests";
// MFC expects one application object with static lifetime.
CWinApp test_app("Vantrel");
// The variable exists only so that its initializer runs before main and registers the environment
// ahead of the tests. GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment(program_name));

// Goes from the MFC window through its handle to the Qt widget behind it; null when the handle has
// no native window.
QWidget* QWidgetOf(const CWnd* window) {
  const mfcqt::Window* native = mfcqt::Window::FromHandle(window->GetSafeHwnd());
  return native ? native->Widget() : nullptr;
}

// An empty result means that no value could be read. This keeps "removed" apart from a stored 0,
// which is a real choice in many rows.
std::optional<int32_t> Stored(const char* name) {
  DWORD value = SETTING_END;
  if (!ReadRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, name, &value))
    return std::nullopt;
  return static_cast<int32_t>(value);
}

void Store(const char* name, int32_t value) {
  ASSERT_EQ(WriteRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, name, static_cast<DWORD>(value)),
            0u);
}

// The options window, open without a modal loop, against a registry file of its own.
class CodecOptionsTest : public ::testing::Test {
 protected:
  // Values the window should show must be stored before this call. The row count is checked
  // because the tests index Controls() by table row.
  void Open() {
    ASSERT_TRUE(dialog.Create(IDD_CODEC_OPTIONS));
    ASSERT_EQ(dialog.Controls().size(), static_cast<size_t>(CODEC_SETTING_COUNT));
  }
  // Runs while the dialog and registry members still exist, and also after tests in which OK or
  // Cancel has already closed the window.
  void TearDown() override { dialog.DestroyWindow(); }

  // Gives null for "Buffer Window Size", which has an edit field instead. An unknown name becomes
  // a huge index, and at() then throws instead of reading outside the list.
  CComboBox* Combo(const char* setting) {
    const int row = FindSettingRow(setting);
    EXPECT_GE(row, 0) << setting;
    return dialog.Controls().at(static_cast<size_t>(row)).combo;
  }
  std::string Shown(const char* setting) {
    CComboBox* combo = Combo(setting);
    CString text;
    combo->GetLBText(combo->GetCurSel(), text);
    return text.str();
  }
  // A choice of the user: the selection and its notification.
  void Choose(const char* setting, const char* label) {
    CComboBox* combo = Combo(setting);
    ASSERT_NE(combo->SelectString(0, label), CB_ERR) << label;
    // Selecting from code sends no CBN_SELCHANGE, so the message is sent by hand. Its identifier
    // may belong to two lists; only the handle in the last argument says which one changed.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(combo->GetDlgCtrlID(), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(combo->GetSafeHwnd()));
  }
  void Press(int id) { dialog.GetDlgItem(id)->SendMessage(BM_CLICK); }

  // Declared before the dialog, so it is built first and destroyed last, and the dialog lives
  // entirely within the temporary registry.
  ScopedRegistry registry;
  CCodecOptionsDlg dialog;
};

TEST_F(CodecOptionsTest, BuildsOneRowPerSettingWithItsChoicesAndTooltips) {
  Open();
  for (int r = 0; r < CODEC_SETTING_COUNT; ++r) {
    const CodecSettingDef& row = g_CodecSettings[r];
    SCOPED_TRACE(row.name);
    const auto& controls = dialog.Controls()[static_cast<size_t>(r)];
    CString text;
    controls.label->GetWindowText(text);
    EXPECT_EQ(text.str(), row.name);
    // Rows 0 to 10 and 11 to 21 use the same run of identifiers. Row 0 and row 11 both get 127 for
    // the label and 255 for the value, so an identifier alone does not name a row.
    const int place = r < 11 ? r : r - 11;
    EXPECT_EQ(controls.label->GetDlgCtrlID(), 127 + place);
    dialog.ToolTip()->GetText(text, controls.label);
    EXPECT_EQ(text.str(), row.description);
    CWnd* value = controls.combo ? static_cast<CWnd*>(controls.combo) : controls.edit;
    ASSERT_NE(value, nullptr);
    // A row has an edit field exactly when its first value is the number marker, and a list
    // otherwise.
    EXPECT_EQ(controls.combo == nullptr, row.values[0] == SETTING_NUMBER);
    EXPECT_EQ(value->GetDlgCtrlID(), 255 + place);
    dialog.ToolTip()->GetText(text, value);
    EXPECT_EQ(text.str(), row.valuesHelp);
    if (controls.combo) {
      int choices = 0;
      while (choices < MAX_SETTING_CHOICES && row.values[choices] != SETTING_END)
        ++choices;
      // One entry more than the table has choices, because "Default" comes first. Choice k
      // therefore stands at index k + 1.
      ASSERT_EQ(controls.combo->GetCount(), choices + 1);
      controls.combo->GetLBText(0, text);
      EXPECT_EQ(text.str(), "Default");
      for (int k = 0; k < choices; ++k) {
        controls.combo->GetLBText(k + 1, text);
        EXPECT_EQ(text.str(), row.choiceLabels[k]);
      }
    }
  }
  EXPECT_EQ(dialog.ToolTip()->GetDelayTime(TTDT_AUTOPOP), 8000);
  EXPECT_EQ(dialog.ToolTip()->GetMaxTipWidth(), 1024);
}

// A list left at "Default" stores nothing, while the number row has no such state, so OK writes
// its 3000 even if the user never touched it.
TEST_F(CodecOptionsTest, AnEmptyKeyShowsDefaultsAndOkStoresOnlyTheNumberRow) {
  Open();
  for (int r = 0; r < CODEC_SETTING_COUNT; ++r) {
    const auto& controls = dialog.Controls()[static_cast<size_t>(r)];
    if (controls.combo) {
      EXPECT_EQ(controls.combo->GetCurSel(), 0) << g_CodecSettings[r].name;
    }
  }
  CString text;
  dialog.Controls()[static_cast<size_t>(FindSettingRow("Buffer Window Size"))].edit->GetWindowText(
      text);
  EXPECT_EQ(text.str(), "3000");
  Press(IDOK);
  // OK must also release the controls and the tooltip, so pointers taken from Controls() earlier
  // are no longer to be used.
  EXPECT_TRUE(dialog.Controls().empty());
  EXPECT_EQ(dialog.ToolTip(), nullptr);
  for (const CodecSettingDef& row : g_CodecSettings) {
    const bool numberRow = std::string(row.name) == "Buffer Window Size";
    EXPECT_EQ(Stored(row.name), numberRow ? std::optional<int32_t>(3000) : std::nullopt)
        << row.name;
  }
}

TEST_F(CodecOptionsTest, ShowsStoredValuesAndOkKeepsOrRemovesThem) {
  // shownIndex is the position among the choices plus one for "Default". "Motion Match Method" has
  // the values 0, 1, -1, so a stored -1 is the third choice and shows at index 3.
  struct Case {
    const char* setting;
    int32_t stored;
    int shownIndex;
    std::optional<int32_t> afterOk;
  };
  const Case cases[] = {
      {"Force LoopFilter", 0, 1, 0},
      {"Motion Match Method", -1, 3, -1},
      {"Force NumThreads", 3, 0, std::nullopt},  // no such choice: "Default", and OK removes it
      {"Video Type", 4, 5, 4},                   // the second "Default" stores 4
      {"Lookahead", 500, 0, std::nullopt},       // 500 counts as not stored
      {"Minimum/Maximum Complexity", 2, 3, 2},
  };
  // All of this has to be in the registry before the window opens.
  for (const Case& c : cases)
    Store(c.setting, c.stored);
  Store("Buffer Window Size", 8000);
  Open();
  for (const Case& c : cases)
    EXPECT_EQ(Combo(c.setting)->GetCurSel(), c.shownIndex) << c.setting;
  CString text;
  dialog.Controls()[static_cast<size_t>(FindSettingRow("Buffer Window Size"))].edit->GetWindowText(
      text);
  EXPECT_EQ(text.str(), "8000");
  Press(IDOK);
  for (const Case& c : cases)
    EXPECT_EQ(Stored(c.setting), c.afterOk) << c.setting;
  EXPECT_EQ(Stored("Buffer Window Size"), 8000);
}

TEST_F(CodecOptionsTest, CancelWritesNothing) {
  // The stored value makes sure there is a file to compare, with a row that the edits below then
  // change on screen.
  Store("Dquant Option", 1);
  const std::string before = registry.Read();
  Open();
  Choose("Dquant Option", "No Dquant");
  Choose("Compression Optimization Type", "Best visual setting");
  dialog.Controls()[static_cast<size_t>(FindSettingRow("Buffer Window Size"))].edit->SetWindowText(
      "1234");
  Press(IDCANCEL);
  EXPECT_TRUE(dialog.Controls().empty());
  // Comparing the whole file also catches a write to a setting that this test never names.
  EXPECT_EQ(registry.Read(), before);
}

// The preset fills lists that show "Default" and leaves the others alone. "Dquant Option" is
// stored beforehand to stand for a row with a choice of its own, and "Lookahead" for a row that
// the preset does not touch.
TEST_F(CodecOptionsTest, BestVisualSettingFillsOnlyRowsStillAtDefault) {
  Store("Dquant Option", 1);
  Open();
  Choose("Compression Optimization Type", "Best visual setting");
  const std::map<std::string, std::string> expected = {
      {"Motion Search Level", "Luma, Simple Chroma"},
      {"Motion Match Method", "Macroblock-adaptive"},
      {"Dquant Option", "I Frames"},  // the user's choice wins
      {"Motion Search Range", "Macroblock-adaptive"},
      {"NumBFrames", "1 Frame"},
      {"Motion Vector Coding Method", "Horizontal"},
      {"Force LoopFilter", "Use Loop Filter"},
      {"Lookahead", "Default"},
  };
  for (const auto& [setting, label] : expected)
    EXPECT_EQ(Shown(setting.c_str()), label) << setting;

  Press(IDOK);
  // The filled rows are saved like choices made by hand, as table values and not list positions:
  // "Macroblock-adaptive" becomes -1 in both of its rows.
  const std::map<std::string, int32_t> stored = {
      {"Compression Optimization Type", 1}, {"Motion Search Level", 1},
      {"Motion Match Method", -1},          {"Dquant Option", 1},
      {"Motion Search Range", -1},          {"NumBFrames", 1},
      {"Motion Vector Coding Method", 1},   {"Force LoopFilter", 1},
  };
  for (const auto& [setting, value] : stored)
    EXPECT_EQ(Stored(setting.c_str()), value) << setting;
  EXPECT_EQ(Stored("Lookahead"), std::nullopt);
}

TEST_F(CodecOptionsTest, ThePresetFollowsChangesOfEitherListWithTheSharedIdentifier) {
  Open();
  Choose("Compression Optimization Type", "Best visual setting");
  // "Disable" is a real choice with the value 0, so the preset must leave it, whereas the
  // "Default" chosen next leaves that row open to be filled again.
  Choose("NumBFrames", "Disable");
  Choose("Force LoopFilter", "Default");
  // "Lookahead" shares its identifier with the optimization type: a change of it applies the
  // preset again to the rows that show "Default" now.
  Choose("Lookahead", "2 Frames");
  EXPECT_EQ(Shown("Force LoopFilter"), "Use Loop Filter");
  EXPECT_EQ(Shown("NumBFrames"), "Disable");

  // Turning the preset off does not take back what it filled in.
  Choose("Compression Optimization Type", "No forced optimizations");
  EXPECT_EQ(Shown("Motion Search Level"), "Luma, Simple Chroma");
  Choose("Motion Search Level", "Default");
  // The same entry is chosen again only for its notification: without the preset, a row at
  // "Default" must stay there.
  Choose("Compression Optimization Type", "No forced optimizations");
  EXPECT_EQ(Shown("Motion Search Level"), "Default");
}

// Leading spaces and a sign are accepted, and reading stops at the first character that is not a
// digit: "250ms" gives 250 and "0x10" gives 0. Text without a number gives 0, not the default of
// 3000. Numbers beyond 32 bits end at the nearest limit.
TEST_F(CodecOptionsTest, TheNumberRowStoresWhatItsTextReadsAsADecimalNumber) {
  struct Case {
    const char* text;
    int32_t stored;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"250ms", 250},
      {"  -7", -7},
      {"+12", 12},
      {"0x10", 0},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // OK closes the window, so every case opens one of its own. The fixture's dialog stays
    // unopened, and all cases write to the same registry value in turn.
    CCodecOptionsDlg options;
    ASSERT_TRUE(options.Create(IDD_CODEC_OPTIONS));
    const size_t row = static_cast<size_t>(FindSettingRow("Buffer Window Size"));
    options.Controls()[row].edit->SetWindowText(c.text);
    options.GetDlgItem(IDOK)->SendMessage(BM_CLICK);
    EXPECT_EQ(Stored("Buffer Window Size"), c.stored);
    options.DestroyWindow();
  }
}

}  // namespace

TEST_F(CodecOptionsTest, TabVisitsEveryRowInOnScreenOrderThenOkAndCancel) {
  Open();
  // The walk below passes over widgets that are not visible. In a hidden window that would be all
  // of them, and the loop would never end.
  dialog.ShowWindow(SW_SHOW);
  std::vector<QWidget*> expected;
  for (const auto& row : dialog.Controls())
    expected.push_back(QWidgetOf(row.combo ? static_cast<CWnd*>(row.combo) : row.edit));
  expected.push_back(QWidgetOf(dialog.GetDlgItem(IDOK)));
  expected.push_back(QWidgetOf(dialog.GetDlgItem(IDCANCEL)));
  // The focus chain, from the first row, as Tab walks it (labels take no focus).
  std::vector<QWidget*> visited;
  QWidget* widget = expected.front();
  for (size_t i = 0; i < expected.size(); ++i) {
    visited.push_back(widget);
    // Moves at least one step, then on to the next visible widget that takes Tab. After the last
    // round it has gone one past the Cancel button, which must be the first row again.
    do {
      widget = widget->nextInFocusChain();
    } while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible());
  }
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(widget, expected.front());  // and round again
}

TEST_F(CodecOptionsTest, WrappedTipsNeverLeaveALoneWordOnALine) {
  const QFontMetrics metrics(QToolTip::font());
  const int width = 1024 - 8;  // the window's maximum tip width within the tip's frame
  for (int r = 0; r < CODEC_SETTING_COUNT; ++r) {
    for (const char* text : {g_CodecSettings[r].description, g_CodecSettings[r].valuesHelp}) {
      const QString original = QString::fromUtf8(text);
      const QString wrapped = mfcqt::WrapTipText(original, metrics, width);
      // The same words, only broken differently.
      EXPECT_EQ(wrapped.simplified(), original.simplified()) << text;
      const QStringList paragraphs = original.split('\n');
      const QStringList lines = wrapped.split('\n');
      // Line breaks already in the text separate paragraphs and must survive, so wrapping can only
      // add lines.
      EXPECT_GE(lines.size(), paragraphs.size());
      for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        // A single word is allowed on a line only where the text itself has it as a whole
        // paragraph.
        const bool paragraphOfOneWord = paragraphs.contains(line);
        EXPECT_TRUE(line.isEmpty() || line.contains(' ') || paragraphOfOneWord)
            << "a lone word: " << line.toStdString() << " in " << text;
      }
    }
  }
  // Narrower tips too: the lines are even, and the last one never a lone word.
  const QString sentence = "Selects how the codec searches for motion and how far it looks";
  // Measured in the current font, so the widths tried below hold about two to eight words whatever
  // font the machine has.
  const int twoWords = metrics.horizontalAdvance("searches motion");
  for (int narrow : {twoWords, twoWords * 2, twoWords * 3, twoWords * 4}) {
    const QStringList lines = mfcqt::WrapTipText(sentence, metrics, narrow).split('\n');
    EXPECT_TRUE(lines.back().contains(' ')) << narrow << ": " << lines.back().toStdString();
    for (const QString& line : lines)
      EXPECT_LE(metrics.horizontalAdvance(line), narrow) << line.toStdString();
  }
}
