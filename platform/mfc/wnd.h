// CWnd: the class library's object for a window of the dialog layer.
//
// Threading: every window lives on the GUI thread (the thread that ran AfxWinInit), which runs the
// Qt event loop. Windows are created, bound and destroyed there only. Any thread may talk to a
// window through its HWND: SendMessage runs the window's procedure on the GUI thread and waits for
// the answer, and the members marked "any thread" below are such messages. The GUI thread never
// blocks waiting for another thread; a worker talks to windows only through messages. A message to
// a destroyed window answers 0 and touches nothing. The objects themselves are the program's: it
// keeps a dialog object alive while a worker uses its members.
#pragma once

#include <atomic>

#include "platform/mfc/cmd_target.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/messages.h"

class CDataExchange;
class CFont;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

class CWnd : public CCmdTarget {
 public:
  CWnd();
  // Destroys the window the object still holds.
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Written on the GUI thread (creation, binding, destruction); read on any thread.
  std::atomic<HWND> m_hWnd{nullptr};
  HWND GetSafeHwnd() const { return m_hWnd.load(); }
  operator HWND() const { return m_hWnd.load(); }  // NOLINT

  // The object bound to a window, or one the window keeps for itself; null for no window.
  static CWnd* FromHandle(HWND hwnd);

  // GUI thread. Class names: "BUTTON", "EDIT", "COMBOBOX", "STATIC", "msctls_progress32". The
  // rectangle is in pixels of the parent's client area. FALSE for a style the layer does not
  // offer, or when the object already holds a window.
  BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
              UINT id);
  BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id);
  // Destroys the window and its children; FALSE when there was none.
  virtual BOOL DestroyWindow();
  // Binds this object to an existing window, so that the window's messages pass through it.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Any thread.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  // Queues the message for the GUI thread and returns at once.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void SetWindowText(LPCTSTR text);
  int GetWindowText(LPTSTR buffer, int size) const;
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;
  // Whether the window was disabled before.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  void SetFont(CFont* font, BOOL redraw = TRUE);
  HICON SetIcon(HICON icon, BOOL bigIcon);

  // GUI thread.
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  CWnd* GetParent() const;
  void SetDlgItemText(int id, LPCTSTR text);
  int GetDlgItemText(int id, CString& text) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void GetClientRect(RECT* rect) const;
  // In screen coordinates.
  void GetWindowRect(RECT* rect) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  // Size, place and Z order, which is also the order in which Tab visits a dialog's controls:
  // the window comes after `insertAfter`, or last with &wndBottom.
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  static const CWnd wndBottom;
  void SetFocus();
  BOOL IsIconic() const;
  void DragAcceptFiles(BOOL accept = TRUE);
  int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);
  // WM_TIMER every `elapse` milliseconds until KillTimer; the identifier, 0 on failure.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
  BOOL KillTimer(UINT_PTR id);
  // Runs DoDataExchange (controls are bound when `saveAndValidate` is FALSE as well as TRUE).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // The messages of the window, as its procedure: the message map first, then the window's own
  // behaviour (DefWindowProc).
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Mouse messages of the window's dialog before they are delivered; TRUE drops the message.
  virtual BOOL PreTranslateMessage(MSG* msg);

 protected:
  virtual void DoDataExchange(CDataExchange* dx);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // Files dropped onto a window that accepts them.
  virtual void OnDropFiles(HDROP drop);
  afx_msg void OnTimer(UINT_PTR id);
  // The window's own painting (a dialog's background) is done already when WM_PAINT comes.
  afx_msg void OnPaint();
  // The image shown while a minimised window is dragged; none by default.
  afx_msg HCURSOR OnQueryDragIcon();
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  friend class CDataExchange;
  DECLARE_MESSAGE_MAP()
};

// The longest time between the clicks of a double-click, in milliseconds, as the desktop sets it.
UINT GetDoubleClickTime();
