/*
 * Turns a Win32 message box request into a QMessageBox and the button pressed back into an ID
 * value. Both entry points end in MessageBox, which runs ShowOnGuiThread on the GUI thread; there
 * an installed seam answers in place of a real box. ButtonsOf ties each Qt button to its result,
 * and ShowQtMessageBox keeps the created buttons in the same order, so one index serves the
 * default button, Escape and the answer.
 */
#include "platform/mfc/message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

#include "platform/mfc/messages.h"
#include "platform/mfc/qt/gui_thread.h"
#include "platform/mfc/qt/native_window.h"
#include "platform/mfc/qt/placement.h"
#include "platform/mfc/qt/seam_access.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"

namespace {

using Buttons = std::vector<std::pair<QMessageBox::StandardButton, int>>;

Buttons ButtonsOf(UINT type) {
  using B = QMessageBox;
  // The order within each list matters: MB_DEFBUTTON2 means the second entry. MB_OK and unlisted
  // types share the default case.
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{B::Ok, IDOK}, {B::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{B::Yes, IDYES}, {B::No, IDNO}};
    case MB_RETRYCANCEL:
      return {{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}};
    default:
      return {{B::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int ShowQtMessageBox(const MessageBoxRequest& request) {
  mfcqt::Window* owner = mfcqt::Window::FromHandle(request.owner);
  QMessageBox box(IconOf(request.type), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text).replace(QStringLiteral("\r\n"), "\n"),
                  QMessageBox::NoButton, owner ? owner->Widget() : nullptr);
  // Qt would otherwise guess the format and could render text that looks like markup.
  box.setTextFormat(Qt::PlainText);
  const Buttons buttons = ButtonsOf(request.type);
  std::vector<QPushButton*> pushButtons;
  for (const auto& [button, id] : buttons)
    pushButtons.push_back(box.addButton(button));
  // MB_DEFBUTTON2 is 0x100, which gives index 1. MB_DEFBUTTON3 in a box with two buttons gives 2,
  // which is out of range, so the first button is taken.
  const size_t defaultIndex = (request.type & MB_DEFMASK) >> 8;
  box.setDefaultButton(pushButtons[defaultIndex < pushButtons.size() ? defaultIndex : 0]);
  // Escape answers Cancel where there is one, OK in a box with only OK, as on Windows.
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].second == IDCANCEL || buttons.size() == 1)
      box.setEscapeButton(pushButtons[i]);
  }
  box.adjustSize();
  box.move(mfcqt::CentredPlace(owner ? owner->Widget() : nullptr, box.size()));
  mfcqt::CallbackScope scope;
  box.exec();
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == pushButtons[i])
      return buttons[i].second;
  }
  // Reached when no listed button was clicked: a box with only OK still answers IDOK.
  return buttons.size() == 1 ? IDOK : IDCANCEL;
}

int ShowOnGuiThread(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type) {
  const MessageBoxRequest request{owner, text ? text : "", caption ? caption : "Error", type};
  if (DialogSeam* seam = mfcqt::InstalledSeam())
    return seam->AnswerMessageBox(request);
  return ShowQtMessageBox(request);
}

}  // namespace

int MessageBox(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type) {
  // Stays 0 unless the GUI thread stores an answer.
  int answer = 0;
  mfcqt::RunOnGuiThread([&] { answer = ShowOnGuiThread(owner, text, caption, type); });
  return answer;
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  return MessageBox(main ? main->m_hWnd.load() : nullptr, text, AfxGetAppName(), type);
}
