/*
 * Registers one GUI environment for the whole test program and opens a new encoder dialog for each
 * fixture test. The helpers act by sending window messages, so the dialog's own handlers run
 * before a helper returns and a test can check the result at once.
 */
#include "tests/app/main_window_fixture.h"

#include <QTest>

#include "platform/mfc/qt/native_window.h"
#include "tests/support/gui_test_environment.h"

namespace {

char program_name[] = "app_tests";
CWinApp test_app("Vantrel");
// The test framework takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment(program_name));

}  // namespace

QWidget* WidgetOf(const CWnd& window) {
  mfcqt::Window* native = mfcqt::Window::FromHandle(window.GetSafeHwnd());
  return native ? native->Widget() : nullptr;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  return QTest::qWaitFor(done, timeoutMs);
}

void MainWindowTest::SetUp() {
  ASSERT_TRUE(dialog.Create(IDD_ENCODER_DIALOG));
  dialog.ShowWindow(SW_SHOW);
}

void MainWindowTest::TearDown() {
  // A job still running is stopped and waited for, so that no test leaves a worker behind.
  if (g_bJobActive) {
    RequestEncodeStop();
    PumpUntil([] { return !g_bJobActive; }, 60000);
  }
  dialog.DestroyWindow();
}

void MainWindowTest::Click(int id) {
  dialog.GetDlgItem(id)->SendMessage(BM_CLICK);
}

void MainWindowTest::Choose(int id, int index) {
  auto* list = static_cast<CComboBox*>(dialog.GetDlgItem(id));
  ASSERT_NE(list->SetCurSel(index), CB_ERR);
  // SetCurSel changes the selection without notifying the parent, so the handler would not run
  // unless this message were sent.
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list->GetSafeHwnd()));
}

std::string MainWindowTest::Text(int id) const {
  CString text;
  dialog.GetDlgItem(id)->GetWindowText(text);
  return text.str();
}

bool MainWindowTest::Enabled(int id) const {
  return dialog.GetDlgItem(id)->IsWindowEnabled();
}
