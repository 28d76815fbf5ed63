/*
 * Keeps the tree of windows and the tables that lead from a handle or a widget to its window. A
 * message for a window enters at HandleMessage, goes to the bound CWnd if there is one, and
 * otherwise to Proc, which turns it into calls on the widget. Parents own their children and the
 * top-level list owns the dialogs, while the tables hold plain pointers that the destructor
 * removes. Qt may delete a widget before its window, so the widget is held by a QPointer and
 * checked before use. The tables, the list and the destruction count have no lock and rely on the
 * GUI thread.
 */
#include "platform/mfc/qt/native_window.h"

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/mfc/qt/font_object.h"
#include "platform/mfc/qt/gui_thread.h"
#include "platform/mfc/styles.h"
#include "platform/mfc/wnd.h"

namespace mfcqt {

namespace {

// Handles and widgets to windows; touched on the GUI thread only.
std::unordered_map<HWND, Window*>& Handles() {
  static std::unordered_map<HWND, Window*> handles;
  return handles;
}
std::unordered_map<QWidget*, Window*>& Widgets() {
  static std::unordered_map<QWidget*, Window*> widgets;
  return widgets;
}
// While windows are destroyed, the focus moving between the controls that are left sends no
// notifications: their dialog's object may itself be going.
int destroying = 0;

std::vector<std::unique_ptr<Window>>& TopLevel() {
  static std::vector<std::unique_ptr<Window>> windows;
  return windows;
}

void DeleteWidget(QWidget* widget) {
  if (widget == nullptr)
    return;
  // Connections are cut before hiding, so that signals sent on the way out reach no handler.
  QObject::disconnect(widget, nullptr, nullptr, nullptr);
  widget->hide();
  // Inside a callback the widget may still be in use further up the stack, so its deletion waits
  // for the event loop.
  if (CallbackScope::Active())
    widget->deleteLater();
  else
    delete widget;
}

}  // namespace

Window::Window(QWidget* widget, int id, DWORD style, DWORD exStyle)
    : widget_(widget),
      widgetKey_(widget),
      hwnd_(CreateWindowHandle(this, GuiDispatcher())),
      id_(id),
      style_(style),
      exStyle_(exStyle) {
  Handles()[hwnd_] = this;
  Widgets()[widget] = this;
}

Window::~Window() {
  // The handle goes first, so that what the children do while they go no longer reaches here.
  DestroyWindowHandle(hwnd_);
  Handles().erase(hwnd_);
  Unbind();
  // Cleared before the object is deleted, so that it does not go while holding a handle that is
  // already destroyed.
  if (own_object_)
    own_object_->m_hWnd = nullptr;
  own_object_.reset();
  timers_.clear();
  ++destroying;
  // A dialog disappears as a whole before its controls are taken down one by one.
  if (widget_ && widget_->isWindow())
    widget_->hide();
  while (!children_.empty())
    children_.pop_back();
  // The stored key is used because widget_ reads null once Qt has deleted the widget, and the
  // entry would stay behind.
  Widgets().erase(widgetKey_);
  DeleteWidget(widget_.data());
  --destroying;
}

Window* Window::FromHandle(HWND hwnd) {
  auto it = Handles().find(hwnd);
  return it == Handles().end() ? nullptr : it->second;
}

Window* Window::FromWidget(QWidget* widget) {
  // Climbs the parents because a control's widget may have inner widgets of its own that have no
  // entry in the table.
  for (; widget != nullptr; widget = widget->parentWidget()) {
    auto it = Widgets().find(widget);
    if (it != Widgets().end())
      return it->second;
  }
  return nullptr;
}

DWORD Window::Style() const {
  // These two bits are dropped from the creation style and read from the widget instead. isHidden
  // tells the window's own state: a control that was not hidden itself keeps WS_VISIBLE while its
  // dialog is not shown.
  DWORD style = style_ & ~(WS_DISABLED | WS_VISIBLE);
  if (widget_ && widget_->testAttribute(Qt::WA_ForceDisabled))
    style |= WS_DISABLED;
  if (widget_ && !widget_->isHidden())
    style |= WS_VISIBLE;
  return style;
}

// `object` must not be null and is not owned. The object bound before loses its handle first, so
// that two bound objects never share this window.
void Window::Bind(CWnd* object) {
  Unbind();
  bound_ = object;
  bound_->m_hWnd = hwnd_;
}

void Window::Unbind() {
  if (bound_ != nullptr)
    bound_->m_hWnd = nullptr;
  bound_ = nullptr;
}

// The window's own object is made on first use and kept until the window is destroyed. It is not
// set as bound_, so messages still go straight to Proc.
CWnd* Window::Object() {
  if (bound_ != nullptr)
    return bound_;
  if (!own_object_) {
    own_object_ = MakeObject();
    own_object_->m_hWnd = hwnd_;
  }
  return own_object_.get();
}

Window* Window::Adopt(std::unique_ptr<Window> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

bool Window::DestroyChild(Window* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const auto& c) { return c.get() == child; });
  if (it == children_.end())
    return false;
  // Moved out first, so that the child is no longer found while it is destroyed.
  std::unique_ptr<Window> doomed = std::move(*it);
  // Only an emptied slot is erased here; the child itself is destroyed on return, when the list is
  // consistent again.
  children_.erase(it);
  return true;
}

// Looks at direct children only; among equal identifiers the one adopted first is found.
Window* Window::FindChild(int id) const {
  for (const auto& child : children_) {
    if (child->id_ == id)
      return child.get();
  }
  return nullptr;
}

// Starting an identifier that is already in use restarts its timer with the new interval.
bool Window::StartTimer(UINT_PTR id, UINT elapse) {
  auto& timer = timers_[id];
  if (!timer)
    timer = std::make_unique<QTimer>();
  // Without this a restarted timer would keep its earlier connection and send WM_TIMER twice for
  // each timeout.
  QObject::disconnect(timer.get(), nullptr, nullptr, nullptr);
  const HWND hwnd = hwnd_;
  QObject::connect(timer.get(), &QTimer::timeout, [hwnd, id] {
    CallbackScope scope;
    ::SendMessage(hwnd, WM_TIMER, id, 0);
  });
  // Intervals below 10 ms are raised to 10: an elapse of 0 or 3 gives 10, while 250 stays 250.
  timer->start(static_cast<int>(std::max<UINT>(elapse, 10)));
  return true;
}

bool Window::StopTimer(UINT_PTR id) {
  return timers_.erase(id) > 0;
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A window whose widget Qt has deleted (with a parent widget) answers nothing.
  if (!widget_)
    return 0;
  if (bound_ != nullptr)
    return bound_->WindowProc(message, wParam, lParam);
  return Proc(message, wParam, lParam);
}

LRESULT Window::Proc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!widget_)
    return 0;
  switch (message) {
    case WM_SETTEXT:
      SetText(FromAnsi(reinterpret_cast<LPCTSTR>(lParam)));
      return TRUE;
    case WM_GETTEXT:
      // Lengths are in UTF-8 bytes: wParam is the buffer size with the terminator, while
      // WM_GETTEXTLENGTH answers without it, so a caller must add one.
      return CopyText(Text().toUtf8(), wParam, reinterpret_cast<LPTSTR>(lParam));
    case WM_GETTEXTLENGTH:
      return Text().toUtf8().size();
    case WM_SETFONT:
      if (const QFont* font = FontOfHandle(reinterpret_cast<HFONT>(wParam)))
        widget_->setFont(*font);
      return 0;
    case kEnableWindow: {
      // The window's own state, as Win32 keeps it, not the one inherited from its parent.
      const bool wasDisabled = widget_->testAttribute(Qt::WA_ForceDisabled);
      widget_->setEnabled(wParam != 0);
      return wasDisabled;
    }
    case kIsWindowEnabled:
      return !widget_->testAttribute(Qt::WA_ForceDisabled);
    case kShowWindow: {
      const bool wasVisible = !widget_->isHidden();
      widget_->setVisible(wParam != SW_HIDE);
      return wasVisible;
    }
    case kIsWindowVisible:
      // Unlike the answer of kShowWindow, this also needs the ancestors to be shown: a control in
      // a hidden dialog is not visible.
      return widget_->isVisible();
    default:
      return 0;
  }
}

std::unique_ptr<CWnd> Window::MakeObject() const {
  return std::make_unique<CWnd>();
}

QString Window::Text() const {
  return widget_ ? widget_->windowTitle() : QString();
}

void Window::SetText(const QString& text) {
  if (widget_)
    widget_->setWindowTitle(text);
}

void Window::Notify(WORD code) {
  if (parent_ == nullptr || destroying > 0)
    return;
  // The handler may destroy this control or its whole dialog; the scope makes DeleteWidget put off
  // deleting widgets that Qt is still using. No member is touched after the message is sent.
  CallbackScope scope;
  ::SendMessage(parent_->Handle(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id_), code),
                reinterpret_cast<LPARAM>(hwnd_));
}

// The returned pointer is not owned by the caller and is valid until the window is destroyed.
Window* AdoptTopLevel(std::unique_ptr<Window> window) {
  TopLevel().push_back(std::move(window));
  return TopLevel().back().get();
}

void DestroyWindow(Window* window) {
  if (window->Parent() != nullptr) {
    window->Parent()->DestroyChild(window);
    return;
  }
  // A window that is not in the list is left alone.
  auto& windows = TopLevel();
  auto it = std::find_if(windows.begin(), windows.end(),
                         [window](const auto& w) { return w.get() == window; });
  if (it == windows.end())
    return;
  std::unique_ptr<Window> doomed = std::move(*it);
  windows.erase(it);
}

void DestroyAllWindows() {
  // The list is read afresh each time, since destroying one window may change it. The newest goes
  // first, so a dialog goes before an owner that was adopted earlier.
  while (!TopLevel().empty()) {
    std::unique_ptr<Window> doomed = std::move(TopLevel().back());
    TopLevel().pop_back();
  }
}

QString FromAnsi(LPCTSTR text) {
  return text ? QString::fromUtf8(text) : QString();
}

LRESULT CopyText(const QByteArray& text, size_t size, LPTSTR buffer) {
  // Also keeps size - 1 below from wrapping round when the size is 0.
  if (buffer == nullptr || size == 0)
    return 0;
  // One byte is kept for the terminator. With the three bytes 61 C3 A9 and a size of 3, length
  // starts at 2; byte 2 is the continuation A9, so length drops to 1, where C3 starts a character.
  // One byte is copied and 1 returned.
  size_t length = std::min(static_cast<size_t>(text.size()), size - 1);
  // Not in the middle of a UTF-8 sequence: continuation bytes are 10xxxxxx.
  while (length > 0 && length < static_cast<size_t>(text.size()) &&
         (static_cast<unsigned char>(text[static_cast<qsizetype>(length)]) & 0xC0) == 0x80)
    --length;
  std::memcpy(buffer, text.constData(), length);
  buffer[length] = '\0';
  return static_cast<LRESULT>(length);
}

}  // namespace mfcqt
