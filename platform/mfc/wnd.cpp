/*
 * Implements the window object on top of the Qt-backed Window that its handle names. Members that
 * any thread may call go through SendMessage; the rest reach the Window or its widget through
 * WindowOf and WidgetOf, which give null off the GUI thread, so such calls fail or answer zero.
 * Incoming messages enter at WindowProc, go through OnWndMsg to the message map or a virtual
 * handler, and fall back to DefWindowProc.
 */
#include "platform/mfc/wnd.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>

#include "platform/mfc/dialog.h"
#include "platform/mfc/font.h"
#include "platform/mfc/qt/control_windows.h"
#include "platform/mfc/qt/gui_thread.h"
#include "platform/mfc/qt/native_window.h"
#include "platform/mfc/win_app.h"

using mfcqt::Window;

namespace {

Window* WindowOf(HWND hwnd) {
  return mfcqt::IsGuiThread() ? Window::FromHandle(hwnd) : nullptr;
}

QWidget* WidgetOf(HWND hwnd) {
  Window* window = WindowOf(hwnd);
  return window ? window->Widget() : nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// The call names CWnd's own version because the derived part of the object is already destroyed
// here, so no override can run.
CWnd::~CWnd() {
  if (m_hWnd.load() != nullptr)
    CWnd::DestroyWindow();
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  Window* window = WindowOf(hwnd);
  return window ? window->Object() : nullptr;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id) {
  return CreateEx(0, className, windowName, style, rect, parent, id);
}

// The object must not hold a window yet, and a parent with a window is required. The rectangle's
// edges become a size: left 10, top 20, right 110, bottom 45 make a control of 100 by 25 at (10,
// 20).
BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id) {
  if (m_hWnd.load() != nullptr || className == nullptr || parent == nullptr)
    return FALSE;
  Window* parentWindow = WindowOf(parent->m_hWnd);
  if (parentWindow == nullptr)
    return FALSE;
  Window* window = mfcqt::CreateControl(
      parentWindow, QString::fromUtf8(className), mfcqt::FromAnsi(windowName), style, exStyle,
      QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
      static_cast<int>(id));
  if (window == nullptr)
    return FALSE;
  // From here on the object stands for the window; a failed creation returns earlier and leaves it
  // unbound.
  window->Bind(this);
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  Window* window = WindowOf(m_hWnd);
  if (window == nullptr)
    return FALSE;
  mfcqt::DestroyWindow(window);
  return TRUE;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  Window* window = WindowOf(hwnd);
  // One object holds one window and one window has one bound object; either side being taken
  // refuses the call.
  if (window == nullptr || m_hWnd.load() != nullptr || window->Bound() != nullptr)
    return FALSE;
  window->Bind(this);
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  Window* parentWindow = parent ? WindowOf(parent->m_hWnd) : nullptr;
  Window* child = parentWindow ? parentWindow->FindChild(static_cast<int>(id)) : nullptr;
  return child ? SubclassWindow(child->Handle()) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  Window* window = WindowOf(m_hWnd);
  if (window == nullptr || window->Bound() != this)
    return nullptr;
  // Copied before Unbind, so the answer does not depend on what unbinding does to m_hWnd.
  const HWND hwnd = m_hWnd;
  window->Unbind();
  return hwnd;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(m_hWnd.load(), message, wParam, lParam);
}

// The closure holds the handle and not `this`, so the object may be gone when the message is
// delivered. Memory that wParam or lParam points to has to live until then, as the call does not
// wait.
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  auto dispatcher = mfcqt::GuiDispatcher();
  const HWND hwnd = m_hWnd.load();
  if (!dispatcher || !IsWindow(hwnd))
    return FALSE;
  // Delivered from the GUI thread's loop; by then the window may be gone, and it answers 0.
  return dispatcher->Post([hwnd, message, wParam, lParam] {
    mfcqt::CallbackScope scope;
    ::SendMessage(hwnd, message, wParam, lParam);
  });
}

void CWnd::SetWindowText(LPCTSTR text) {
  SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

int CWnd::GetWindowText(LPTSTR buffer, int size) const {
  if (buffer == nullptr || size <= 0)
    return 0;
  // Leaves an empty string in the buffer if no window answers.
  buffer[0] = '\0';
  return static_cast<int>(
      SendMessage(WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::GetWindowText(CString& text) const {
  const int length = GetWindowTextLength();
  // The size counts the terminator: a text of 5 characters is asked for with 6. It also limits the
  // copy if the text grew between the two messages.
  const int copied = GetWindowText(text.GetBuffer(length), length + 1);
  text.ReleaseBuffer(copied);
}

int CWnd::GetWindowTextLength() const {
  return static_cast<int>(SendMessage(WM_GETTEXTLENGTH));
}

BOOL CWnd::EnableWindow(BOOL enable) {
  // A message of the layer's own carries the request, so a worker's call touches the widget on the
  // GUI thread only; the other state and visibility members here do the same.
  return static_cast<BOOL>(SendMessage(mfcqt::kEnableWindow, enable ? 1 : 0));
}

BOOL CWnd::IsWindowEnabled() const {
  return static_cast<BOOL>(SendMessage(mfcqt::kIsWindowEnabled));
}

BOOL CWnd::ShowWindow(int command) {
  return static_cast<BOOL>(SendMessage(mfcqt::kShowWindow, static_cast<WPARAM>(command)));
}

BOOL CWnd::IsWindowVisible() const {
  return static_cast<BOOL>(SendMessage(mfcqt::kIsWindowVisible));
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  // A null font is ignored, and the window keeps the one it has.
  if (font != nullptr)
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), redraw);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

DWORD CWnd::GetStyle() const {
  Window* window = WindowOf(m_hWnd);
  return window ? window->Style() : 0;
}

DWORD CWnd::GetExStyle() const {
  Window* window = WindowOf(m_hWnd);
  return window ? window->ExStyle() : 0;
}

CWnd* CWnd::GetDlgItem(int id) const {
  Window* window = WindowOf(m_hWnd);
  Window* child = window ? window->FindChild(id) : nullptr;
  return child ? child->Object() : nullptr;
}

int CWnd::GetDlgCtrlID() const {
  Window* window = WindowOf(m_hWnd);
  return window ? window->Id() : 0;
}

CWnd* CWnd::GetParent() const {
  Window* window = WindowOf(m_hWnd);
  return window && window->Parent() ? window->Parent()->Object() : nullptr;
}

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
  if (CWnd* item = GetDlgItem(id))
    item->SetWindowText(text);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  // Emptied first, so a missing control gives an empty text and length 0.
  text.Empty();
  if (CWnd* item = GetDlgItem(id))
    item->GetWindowText(text);
  return text.GetLength();
}

void CWnd::CheckDlgButton(int id, UINT check) {
  if (CWnd* item = GetDlgItem(id))
    item->SendMessage(BM_SETCHECK, check);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
  CWnd* item = GetDlgItem(id);
  return item ? static_cast<UINT>(item->SendMessage(BM_GETCHECK)) : 0;
}

void CWnd::GetClientRect(RECT* rect) const {
  if (rect == nullptr)
    return;
  // The origin is always (0, 0), so right and bottom are the width and height.
  const QWidget* widget = WidgetOf(m_hWnd);
  *rect = widget ? RECT{0, 0, widget->width(), widget->height()} : RECT{0, 0, 0, 0};
}

void CWnd::GetWindowRect(RECT* rect) const {
  if (rect == nullptr)
    return;
  const QWidget* widget = WidgetOf(m_hWnd);
  if (widget == nullptr) {
    *rect = RECT{0, 0, 0, 0};
    return;
  }
  // The widget's own corner is mapped to the screen; right and bottom lie just past the last
  // pixel. A widget of 80 by 20 at (100, 50) gives 100, 50, 180, 70.
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  *rect = RECT{origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
  if (QWidget* widget = WidgetOf(m_hWnd))
    widget->setGeometry(x, y, width, height);
}

// Only its address matters: SetWindowPos compares against it, and it never holds a window.
const CWnd CWnd::wndBottom;

// Applies place and size first, then the order. The stacking and the Tab chain are separate in Qt,
// so both are changed together to keep them in step.
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  QWidget* widget = WidgetOf(m_hWnd);
  if (widget == nullptr)
    return FALSE;
  QRect place = widget->geometry();
  if (!(flags & SWP_NOMOVE))
    place.moveTo(x, y);
  if (!(flags & SWP_NOSIZE))
    place.setSize(QSize(cx, cy));
  widget->setGeometry(place);
  // Without a window to come after, the order stays as it is.
  if ((flags & SWP_NOZORDER) || insertAfter == nullptr)
    return TRUE;
  if (insertAfter == &wndBottom) {
    // The focus chain is a ring, so the widget before the top-level window is the last one in it.
    // The check below avoids placing a widget after itself.
    QWidget* last = widget->window()->previousInFocusChain();
    if (last != widget)
      QWidget::setTabOrder(last, widget);
    widget->lower();
    return TRUE;
  }
  QWidget* after = WidgetOf(insertAfter->m_hWnd);
  // Stacking works among siblings only. The new geometry is already applied when this returns
  // FALSE.
  if (after == nullptr || after->parentWidget() != widget->parentWidget())
    return FALSE;
  QWidget::setTabOrder(after, widget);
  widget->stackUnder(after);
  return TRUE;
}

void CWnd::SetFocus() {
  if (QWidget* widget = WidgetOf(m_hWnd))
    widget->setFocus(Qt::OtherFocusReason);
}

BOOL CWnd::IsIconic() const {
  const QWidget* widget = WidgetOf(m_hWnd);
  // Asks the top-level window, so a control reports the state of the dialog it is in.
  return widget && widget->window()->isMinimized();
}

void CWnd::DragAcceptFiles(BOOL accept) {
  if (QWidget* widget = WidgetOf(m_hWnd))
    widget->setAcceptDrops(accept);
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  return ::MessageBox(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse) {
  Window* window = WindowOf(m_hWnd);
  // An identifier of 0 is refused because 0 is the answer for failure.
  return window && id != 0 && window->StartTimer(id, elapse) ? id : 0;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  Window* window = WindowOf(m_hWnd);
  return window && window->StopTimer(id);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  // The same virtual function serves both directions; `dx` carries which one is meant.
  DoDataExchange(&dx);
  return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // OnWndMsg fills in the result only for a message it handled; otherwise the window's own answer
  // is used.
  if (!OnWndMsg(message, wParam, lParam, &result))
    result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
  return FALSE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// WM_COMMAND and WM_DROPFILES go to their virtual functions before the message map is searched, so
// a map entry for either message is not looked up here. TRUE means handled, with the answer in
// `result`, which is 0 unless a handler returns a value.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  if (message == WM_COMMAND)
    return OnCommand(wParam, lParam);
  if (message == WM_DROPFILES) {
    OnDropFiles(reinterpret_cast<HDROP>(wParam));
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
  if (entry == nullptr)
    return FALSE;
  // The signature tells which member of `pfn` holds the handler and how to call it. It must match
  // the handler's real type, since the call goes through that member unchecked; an unlisted
  // signature counts as unhandled.
  switch (entry->nSig) {
    case AfxSig_vv:
      (this->*entry->pfn.command)();
      return TRUE;
    case AfxSig_lwl:
      *result = (this->*entry->pfn.byMessage)(wParam, lParam);
      return TRUE;
    case AfxSig_vw:
      (this->*entry->pfn.byTimer)(static_cast<UINT_PTR>(wParam));
      return TRUE;
    case AfxSig_hv:
      *result = reinterpret_cast<LRESULT>((this->*entry->pfn.byIcon)());
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  // The low word is the control or command identifier, the high word the notification code:
  // 0x00010064 is code 1 from identifier 100.
  return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

void CWnd::OnDropFiles(HDROP) {}

void CWnd::OnTimer(UINT_PTR) {}

void CWnd::OnPaint() {
  // Passes the message on to the window's own behaviour, for a handler that calls this base
  // version.
  DefWindowProc(WM_PAINT, 0, 0);
}

HCURSOR CWnd::OnQueryDragIcon() {
  return nullptr;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = WindowOf(m_hWnd);
  // Answers 0 when the window is gone or the call comes from another thread.
  return window ? window->Proc(message, wParam, lParam) : 0;
}

UINT GetDoubleClickTime() {
  return static_cast<UINT>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}
