// The windows of the dialog layer: a widget with a handle, an identifier, styles, children, and
// the window's own message procedure. A CWnd bound to a window sees its messages first.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "platform/mfc/messages.h"
#include "platform/mfc/user_types.h"

class CWnd;
class QTimer;

namespace mfcqt {

// Requests between the dialog layer's objects and its windows that Win32 makes function calls;
// numbered in the range of registered messages, which no control uses.
enum InternalMessage : UINT {
  kEnableWindow = 0xC100,  // wParam: enable; answers whether it was disabled
  kIsWindowEnabled,
  kShowWindow,  // wParam: SW_HIDE or SW_SHOW; answers whether it was visible
  kIsWindowVisible,
};

class Window : public WindowProcedure {
 public:
  Window(QWidget* widget, int id, DWORD style, DWORD exStyle);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  static Window* FromHandle(HWND hwnd);
  // The window of the widget or of its nearest ancestor that has one.
  static Window* FromWidget(QWidget* widget);

  HWND Handle() const { return hwnd_; }
  QWidget* Widget() const { return widget_; }
  Window* Parent() const { return parent_; }
  int Id() const { return id_; }
  // WS_DISABLED and WS_VISIBLE as the window is now.
  DWORD Style() const;
  DWORD ExStyle() const { return exStyle_; }

  CWnd* Bound() const { return bound_; }
  void Bind(CWnd* object);
  void Unbind();
  // The bound object, or one of the window's class that the window keeps for itself (so that
  // GetDlgItem's result may be taken as a CComboBox, CButton...).
  CWnd* Object();

  Window* Adopt(std::unique_ptr<Window> child);
  // Destroys a child (and its children); false when it is none of this window's.
  bool DestroyChild(Window* child);
  Window* FindChild(int id) const;

  // True while the window's WM_PAINT is handled, when a CPaintDC may paint on it.
  bool Painting() const { return painting_; }
  void SetPainting(bool painting) { painting_ = painting; }

  bool StartTimer(UINT_PTR id, UINT elapse);
  bool StopTimer(UINT_PTR id);

  // Through the bound object's WindowProc when there is one, else Proc.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) final;
  // The window's own behaviour.
  virtual LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual std::unique_ptr<CWnd> MakeObject() const;
  virtual QString Text() const;
  virtual void SetText(const QString& text);
  // WM_COMMAND with `code` and this window's identifier to the parent.
  void Notify(WORD code);

 private:
  QPointer<QWidget> widget_;
  QWidget* const widgetKey_;  // the widget's entry in the lookup, also after Qt deleted it
  HWND hwnd_;
  Window* parent_ = nullptr;
  const int id_;
  const DWORD style_;
  const DWORD exStyle_;
  CWnd* bound_ = nullptr;
  bool painting_ = false;
  std::unique_ptr<CWnd> own_object_;
  std::vector<std::unique_ptr<Window>> children_;
  std::map<UINT_PTR, std::unique_ptr<QTimer>> timers_;
};

// Top-level windows (dialogs) are kept here until destroyed.
Window* AdoptTopLevel(std::unique_ptr<Window> window);
// Destroys a window: a child through its parent, a top-level one from the list.
void DestroyWindow(Window* window);
void DestroyAllWindows();

QString FromAnsi(LPCTSTR text);
// Copies UTF-8 text into a buffer of `size` bytes, cut at a character boundary and terminated;
// the bytes copied.
LRESULT CopyText(const QByteArray& text, size_t size, LPTSTR buffer);

}  // namespace mfcqt
