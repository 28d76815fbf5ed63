#include "platform/mfc/qt/dialog_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>

#include "platform/mfc/qt/control_windows.h"
#include "platform/mfc/qt/dropped_files.h"
#include "platform/mfc/qt/font_object.h"
#include "platform/mfc/qt/gui_thread.h"
#include "platform/mfc/qt/icon_object.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/muldiv.h"

namespace mfcqt {

namespace {

struct ItemClass {
  const char* className;
  DWORD style;
};

// The class and the styles that each kind of template item adds to its own.
ItemClass ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
      return {"BUTTON", BS_PUSHBUTTON | WS_TABSTOP};
    case ControlKind::DefPushButton:
      return {"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP};
    case ControlKind::CheckBox:
      return {"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP};
    case ControlKind::GroupBox:
      return {"BUTTON", BS_GROUPBOX};
    case ControlKind::Edit:
      return {"EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP};
    case ControlKind::ComboBox:
      return {"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
    case ControlKind::Label:
      return {"STATIC", SS_LEFT};
    case ControlKind::ProgressBar:
      return {"msctls_progress32", 0};
  }
  return {"", 0};
}

Qt::WindowFlags FlagsOf(DWORD style) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (style & WS_SYSMENU)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX)
    flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX)
    flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

WPARAM ButtonFlags(Qt::MouseButtons buttons) {
  constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_MBUTTON = 0x0010;
  return ((buttons & Qt::LeftButton) ? MK_LBUTTON : 0) |
         ((buttons & Qt::RightButton) ? MK_RBUTTON : 0) |
         ((buttons & Qt::MiddleButton) ? MK_MBUTTON : 0);
}

UINT ButtonMessage(Qt::MouseButton button, bool down) {
  switch (button) {
    case Qt::RightButton:
      return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case Qt::MiddleButton:
      return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
      return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  }
}

std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr)
    return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile())
      paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

// Takes a drag of local files when it can be a copy; false otherwise.
bool AcceptAsCopy(QDropEvent* event) {
  if (LocalFiles(event->mimeData()).empty() || !(event->possibleActions() & Qt::CopyAction))
    return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

}  // namespace

// Escape, the close box and Enter come to the dialog's object as commands; drops as WM_DROPFILES.
class DialogWindow::DialogWidget : public QDialog {
 public:
  DialogWidget(QWidget* owner, Qt::WindowFlags flags) : QDialog(owner, flags) {}
  DialogWindow* window = nullptr;

  void reject() override { Command(IDCANCEL); }

 protected:
  // Qt has painted the background; the object may paint over it in its WM_PAINT.
  void paintEvent(QPaintEvent*) override {
    if (window == nullptr)
      return;
    CallbackScope scope;
    window->SetPainting(true);
    const HWND hwnd = window->Handle();
    ::SendMessage(hwnd, WM_PAINT, 0, 0);
    if (window != nullptr && Window::FromHandle(hwnd) == window)
      window->SetPainting(false);
  }
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    Command(IDCANCEL);
  }
  // A dropped file is only read: the drop is always a copy, so that a file manager that honours
  // the action never deletes what was dropped as it would after a move.
  void dragEnterEvent(QDragEnterEvent* event) override { AcceptAsCopy(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { AcceptAsCopy(event); }
  void dropEvent(QDropEvent* event) override {
    auto paths = LocalFiles(event->mimeData());
    if (paths.empty() || window == nullptr || !AcceptAsCopy(event))
      return;
    window->Dropped(std::move(paths));
  }

 private:
  void Command(int id) {
    if (window == nullptr)
      return;
    CallbackScope scope;
    ::SendMessage(window->Handle(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
  }
};

// Sees the mouse events of the whole application and hands those of this dialog to its object.
class DialogWindow::Relay : public QObject {
 public:
  explicit Relay(DialogWindow* window) : window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType())
      return false;
    return window_->RelayToObject(static_cast<QWidget*>(watched), event);
  }

 private:
  DialogWindow* window_;
};

DialogWindow::DialogWindow(DialogWidget* widget, DWORD style, DWORD exStyle)
    : Window(widget, 0, style, exStyle), dialog_(widget), relay_(std::make_unique<Relay>(this)) {
  dialog_->window = this;
  qApp->installEventFilter(relay_.get());
}

DialogWindow::~DialogWindow() {
  qApp->removeEventFilter(relay_.get());
  if (Widget())
    dialog_->window = nullptr;
}

DialogWindow* DialogWindow::Create(const DialogTemplate& dialogTemplate, Window* owner) {
  auto* widget = new DialogWidget(owner ? owner->Widget() : nullptr, FlagsOf(dialogTemplate.style));
  std::unique_ptr<DialogWindow> window(
      new DialogWindow(widget, dialogTemplate.style, dialogTemplate.exStyle));
  if (!window->Build(dialogTemplate))
    return nullptr;
  return static_cast<DialogWindow*>(AdoptTopLevel(std::move(window)));
}

bool DialogWindow::Build(const DialogTemplate& dialogTemplate) {
  const QFont font = MakeFont(FromAnsi(dialogTemplate.typeface), dialogTemplate.pointSize);
  dialog_->setFont(font);
  // Dialog base units as Windows takes them from the dialog font: half the average width of the
  // 52 letters, rounded, and the font's height.
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = (letters / 26 + 1) / 2;
  baseY_ = metrics.height();
  // "MS Sans Serif" is a bitmap face whose cell is 13/11 of its em height (13 pixels at 8 points);
  // its stand-in keeps its widths but has less leading, so the cell is taken from the original,
  // and layouts made for it, in dialog units and in pixels alike, keep their proportions.
  if (QFontInfo(font).family().compare("MS Sans Serif", Qt::CaseInsensitive) != 0 &&
      FromAnsi(dialogTemplate.typeface).compare("MS Sans Serif", Qt::CaseInsensitive) == 0)
    baseY_ = std::max(baseY_, MulDiv(font.pixelSize(), 13, 11));

  dialog_->setWindowTitle(FromAnsi(dialogTemplate.title));
  const QRect client = MapDialogRect(0, 0, dialogTemplate.cx, dialogTemplate.cy);
  if (dialogTemplate.style & WS_THICKFRAME)
    dialog_->resize(client.size());
  else
    dialog_->setFixedSize(client.size());
  dialog_->setMouseTracking(true);
  dialog_->setAcceptDrops(dialogTemplate.exStyle & WS_EX_ACCEPTFILES);
  dialog_->setAttribute(Qt::WA_DeleteOnClose, false);

  for (const DialogItem& item : dialogTemplate.items) {
    const ItemClass itemClass = ClassOf(item.kind);
    const DWORD style = WS_CHILD | WS_VISIBLE | itemClass.style | item.style;
    if (CreateControl(this, itemClass.className, FromAnsi(item.caption), style, item.exStyle,
                      MapDialogRect(item.x, item.y, item.cx, item.cy), item.id) == nullptr)
      return false;
  }
  return true;
}

QRect DialogWindow::MapDialogRect(int x, int y, int cx, int cy) const {
  return QRect(MulDiv(x, baseX_, 4), MulDiv(y, baseY_, 8), MulDiv(cx, baseX_, 4),
               MulDiv(cy, baseY_, 8));
}

void DialogWindow::RunModal() {
  if (!Widget())
    return;
  running_ = true;
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->exec();
  running_ = false;
}

void DialogWindow::End(int result) {
  if (!Widget())
    return;
  if (running_)
    dialog_->done(result);
  else
    dialog_->hide();
}

LRESULT DialogWindow::Proc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      return ::SendMessage(Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    case WM_SETICON:
      if (const QIcon* icon = IconOfHandle(reinterpret_cast<HICON>(lParam)); icon && Widget())
        Widget()->setWindowIcon(*icon);
      return 0;
    default:
      return Window::Proc(message, wParam, lParam);
  }
}

bool DialogWindow::RelayToObject(QWidget* receiver, QEvent* event) {
  if (Bound() == nullptr || Widget() == nullptr || receiver->window() != Widget())
    return false;
  MSG msg{};
  QPoint local;
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A mouse event that Qt passes on to the parent of a widget that ignored it is relayed
      // once, for the widget under the pointer: the copy has the same kind and place.
      const QPoint global = mouse->globalPosition().toPoint();
      if (event->type() == lastType_ && global == lastGlobal_)
        return false;
      lastType_ = event->type();
      lastGlobal_ = global;
      local = mouse->position().toPoint();
      msg.message = event->type() == QEvent::MouseMove
                        ? WM_MOUSEMOVE
                        : ButtonMessage(mouse->button(), event->type() == QEvent::MouseButtonPress);
      msg.wParam = ButtonFlags(mouse->buttons());
      msg.time = static_cast<DWORD>(mouse->timestamp());
      msg.pt = POINT{global.x(), global.y()};
      break;
    }
    case QEvent::Leave:
      if (receiver != Widget())
        return false;
      lastType_ = QEvent::Leave;
      msg.message = WM_MOUSELEAVE;
      break;
    default:
      return false;
  }
  Window* target = FromWidget(receiver);
  if (target == nullptr)
    return false;
  msg.hwnd = target->Handle();
  msg.lParam = MAKELPARAM(static_cast<WORD>(local.x()), static_cast<WORD>(local.y()));
  CallbackScope scope;
  return Bound()->PreTranslateMessage(&msg);
}

void DialogWindow::Dropped(std::vector<std::string> paths) {
  HDROP__ drop{std::move(paths)};
  CallbackScope scope;
  ::SendMessage(Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0);
}

}  // namespace mfcqt
