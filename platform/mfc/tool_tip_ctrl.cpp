/*
 * Forwards the calls of the program's tooltip object to the ToolTipWindow behind its handle.
 * Create makes that window under the parent's and binds it to the object; the other members look
 * it up again through TipOf at each call and do nothing, or return a neutral value, when there is
 * none. Tools are identified by window handle alone, so the rectangle and identifier parameters
 * have no effect.
 */
#include "platform/mfc/tool_tip_ctrl.h"

#include "platform/mfc/qt/gui_thread.h"
#include "platform/mfc/qt/tool_tip_window.h"

using mfcqt::ToolTipWindow;
using mfcqt::Window;

namespace {

// Null off the GUI thread, and null for a handle whose window is not a tooltip.
ToolTipWindow* TipOf(HWND hwnd) {
  return mfcqt::IsGuiThread() ? dynamic_cast<ToolTipWindow*>(Window::FromHandle(hwnd)) : nullptr;
}

}  // namespace

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  if (m_hWnd.load() != nullptr || parent == nullptr || !mfcqt::IsGuiThread())
    return FALSE;
  ToolTipWindow* window = ToolTipWindow::Create(Window::FromHandle(parent->m_hWnd), style);
  if (window == nullptr)
    return FALSE;
  window->Bind(this);
  return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, LPCTSTR text, const RECT*, UINT_PTR) {
  ToolTipWindow* tip = TipOf(m_hWnd);
  // The tool needs its window first, since the handle is the key under which the text is kept.
  if (tip == nullptr || tool == nullptr || tool->m_hWnd.load() == nullptr)
    return FALSE;
  tip->SetTool(tool->m_hWnd, mfcqt::FromAnsi(text));
  return TRUE;
}

void CToolTipCtrl::DelTool(CWnd* tool, UINT_PTR) {
  if (ToolTipWindow* tip = TipOf(m_hWnd); tip && tool)
    tip->RemoveTool(tool->m_hWnd);
}

void CToolTipCtrl::UpdateTipText(LPCTSTR text, CWnd* tool, UINT_PTR) {
  ToolTipWindow* tip = TipOf(m_hWnd);
  // Only a registered tool is changed; without the lookup SetTool would add an unknown one.
  if (tip && tool && tip->TextOf(tool->m_hWnd))
    tip->SetTool(tool->m_hWnd, mfcqt::FromAnsi(text));
}

void CToolTipCtrl::GetText(CString& text, CWnd* tool, UINT_PTR) const {
  // Emptied first, so an unknown tool gives an empty text and not the caller's old one.
  text.Empty();
  ToolTipWindow* tip = TipOf(m_hWnd);
  const QString* found = tip && tool ? tip->TextOf(tool->m_hWnd) : nullptr;
  if (found)
    text = found->toUtf8().toStdString();
}

int CToolTipCtrl::GetToolCount() const {
  ToolTipWindow* tip = TipOf(m_hWnd);
  return tip ? tip->ToolCount() : 0;
}

void CToolTipCtrl::SetDelayTime(DWORD duration, int time) {
  if (ToolTipWindow* tip = TipOf(m_hWnd))
    tip->SetDelay(duration, time);
}

int CToolTipCtrl::GetDelayTime(DWORD duration) const {
  ToolTipWindow* tip = TipOf(m_hWnd);
  return tip ? tip->Delay(duration) : 0;
}

int CToolTipCtrl::SetMaxTipWidth(int width) {
  ToolTipWindow* tip = TipOf(m_hWnd);
  // The answer is the width before the call; -1 stands both for no maximum and for no tooltip
  // window.
  return tip ? tip->SetMaxWidth(width) : -1;
}

int CToolTipCtrl::GetMaxTipWidth() const {
  ToolTipWindow* tip = TipOf(m_hWnd);
  return tip ? tip->MaxWidth() : -1;
}

void CToolTipCtrl::Activate(BOOL activate) {
  if (ToolTipWindow* tip = TipOf(m_hWnd))
    tip->Activate(activate);
}

void CToolTipCtrl::RelayEvent(MSG* msg) {
  if (ToolTipWindow* tip = TipOf(m_hWnd); tip && msg)
    tip->Relay(*msg);
}
