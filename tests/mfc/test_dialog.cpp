/*
 * Provides what the MFC tests share: the test dialog's message map and template, the start and end
 * of the GUI, and helpers that reach the Qt widgets behind MFC windows. The environment registers
 * the template before the first test runs, so that a TestDialog can be created by its identifier.
 */
#include "tests/mfc/test_dialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>

#include "platform/mfc/qt/native_window.h"

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_BN_CLICKED(kCheck, &TestDialog::OnCheckClicked)
ON_BN_CLICKED(kBrowse, &TestDialog::OnBrowseClicked)
ON_CBN_SELCHANGE(kCombo, &TestDialog::OnSelchangeCombo)
ON_EN_CHANGE(kEdit, &TestDialog::OnChangeEdit)
ON_MESSAGE(kAppMessage, &TestDialog::OnAppMessage)
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

namespace {

// Sizes are in dialog units: with a base of 6 by 13 pixels, 200 by 120 becomes 300 by 195 pixels.
// The order of the controls is also the Tab order that the dialog tests expect.
const DialogTemplate& Template() {
  static const DialogTemplate t{
      kTestTemplate,
      "Test Dialog",
      8,
      "MS Sans Serif",
      200,
      120,
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
      0,
      {
          {IDOK, ControlKind::DefPushButton, "OK", 10, 100, 40, 14},
          {IDCANCEL, ControlKind::PushButton, "Cancel", 60, 100, 40, 14},
          {kCheck, ControlKind::CheckBox, "Check", 10, 10, 60, 8},
          {kEdit, ControlKind::Edit, "", 10, 24, 80, 12, ES_AUTOHSCROLL},
          {kCombo, ControlKind::ComboBox, "", 10, 40, 80, 62},
          {kLabel, ControlKind::Label, "Label:", 100, 10, 40, 8, SS_RIGHT | SS_NOTIFY},
          {kProgress, ControlKind::ProgressBar, "", 10, 60, 120, 10, WS_BORDER},
          {kBrowse, ControlKind::PushButton, "...", 100, 24, 18, 12, BS_FLAT},
          {kDisabledEdit, ControlKind::Edit, "352", 130, 24, 20, 12, ES_CENTER | WS_DISABLED},
          {kPlainLabel, ControlKind::Label, "Plain", 100, 40, 40, 8},
          {IDC_STATIC, ControlKind::GroupBox, "Group", 4, 2, 192, 80},
      }};
  return t;
}

// The GUI on the main thread for the whole test program, and the application object.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static, so that the arguments outlive this call.
    static char name[] = "mfc_tests";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(AfxWinInit(1, argv));
    RegisterDialogTemplate(Template());
  }
  void TearDown() override { AfxWinTerm(); }
};

CWinApp test_app("MFC Test");
// The initializer registers the environment before main runs the tests. GoogleTest owns the object
// and deletes it, so nothing here may.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

QWidget* WidgetOf(HWND hwnd) {
  mfcqt::Window* window = mfcqt::Window::FromHandle(hwnd);
  return window ? window->Widget() : nullptr;
}

QWidget* WidgetOf(const CWnd& wnd) {
  return WidgetOf(wnd.m_hWnd.load());
}

// Keeps processing events while it waits, so timers and calls from other threads get through;
// false means the time ran out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  return QTest::qWaitFor(done, timeoutMs);
}

// Sends the event directly to the child at this position, or to the window if there is none, in
// the target's own coordinates. It has been handled by the time this returns, and the real pointer
// does not move.
void MoveMouse(QWidget* window, QPoint pos) {
  QWidget* target = window->childAt(pos);
  if (target == nullptr)
    target = window;
  const QPoint local = target->mapFrom(window, pos);
  QMouseEvent event(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

int Count(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}
