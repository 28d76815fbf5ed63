/*
 * Runs dialogs built from registered templates. DoModal and Create both reset the end state, build
 * the window through Build and call OnInitDialog; DoModal then runs a nested loop and destroys the
 * window, while Create returns with the window alive. EndDialog records the result and stops the
 * loop, and the default OK and Cancel handlers finish through it. Windows are looked up on the GUI
 * thread only.
 */
#include "platform/mfc/dialog.h"

#include "platform/mfc/qt/dialog_window.h"
#include "platform/mfc/qt/gui_thread.h"
#include "platform/mfc/win_app.h"
#include "platform/win32/muldiv.h"

using mfcqt::DialogWindow;
using mfcqt::Window;

namespace {

DialogWindow* DialogOf(HWND hwnd) {
  return mfcqt::IsGuiThread() ? dynamic_cast<DialogWindow*>(Window::FromHandle(hwnd)) : nullptr;
}

}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // A control that already has a window is skipped, so repeated data exchange does not bind it
  // again.
  if (dx == nullptr || dx->m_pDlgWnd == nullptr || control.m_hWnd.load() != nullptr)
    return;
  control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

CDialog::~CDialog() = default;

BOOL CDialog::Build(UINT templateId, CWnd* parent) {
  if (m_hWnd.load() != nullptr || !mfcqt::IsGuiThread())
    return FALSE;
  const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
  if (dialogTemplate == nullptr)
    return FALSE;
  CWnd* owner = parent ? parent : AfxGetMainWnd();
  // The main window may be this very dialog, which must not become its own owner.
  Window* ownerWindow = owner && owner != this ? Window::FromHandle(owner->m_hWnd) : nullptr;
  DialogWindow* window = DialogWindow::Create(*dialogTemplate, ownerWindow);
  if (window == nullptr)
    return FALSE;
  window->Bind(this);
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  // Reset before Build, because OnInitDialog may already call EndDialog and its result has to
  // survive until the check below.
  ended_ = false;
  modalResult_ = -1;
  if (!Build(templateId_, parent_))
    return -1;
  OnInitDialog();
  if (!ended_) {
    if (DialogWindow* window = DialogOf(m_hWnd))
      window->RunModal();
  }
  // Taken before the window is destroyed, so that nothing run during destruction can change the
  // answer.
  const int result = modalResult_;
  DestroyWindow();
  return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  ended_ = false;
  modalResult_ = -1;
  if (!Build(templateId, parent))
    return FALSE;
  OnInitDialog();
  const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
  if (!ended_ && dialogTemplate && (dialogTemplate->style & WS_VISIBLE))
    ShowWindow(SW_SHOW);
  return TRUE;
}

void CDialog::EndDialog(int result) {
  // From another thread, the dialog is ended by the GUI thread.
  if (!mfcqt::IsGuiThread()) {
    // The call repeats itself on the GUI thread, so the fields below are written on that thread
    // alone.
    mfcqt::RunOnGuiThread([this, result] { EndDialog(result); });
    return;
  }
  modalResult_ = result;
  ended_ = true;
  if (DialogWindow* window = DialogOf(m_hWnd))
    window->End(result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::MapDialogRect(RECT* rect) const {
  DialogWindow* window = DialogOf(m_hWnd);
  if (rect == nullptr || window == nullptr)
    return;
  // Four horizontal units make one BaseX and eight vertical units one BaseY, with MulDiv rounding
  // to nearest. With a BaseX of 6, 50 units become 75 pixels; with a BaseY of 13, 14 units (22.75)
  // become 23.
  rect->left = MulDiv(rect->left, window->BaseX(), 4);
  rect->right = MulDiv(rect->right, window->BaseX(), 4);
  rect->top = MulDiv(rect->top, window->BaseY(), 8);
  rect->bottom = MulDiv(rect->bottom, window->BaseY(), 8);
}

void CDialog::OnOK() {
  // Exchanges the data while the controls still exist.
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}
