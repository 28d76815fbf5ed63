// A dialog window built from a template: the window, its font and dialog units, its controls, the
// modal loop, the mouse messages its object may look at first (PreTranslateMessage), and dropped
// files.
#pragma once

#include <QEvent>
#include <QPoint>

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/dialog_template.h"
#include "platform/mfc/qt/native_window.h"

class QDialog;

namespace mfcqt {

class DialogWindow : public Window {
 public:
  // Built, not shown; owned by the list of top-level windows. Null when a control of the template
  // cannot be built.
  static DialogWindow* Create(const DialogTemplate& dialogTemplate, Window* owner);
  ~DialogWindow() override;

  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }
  QRect MapDialogRect(int x, int y, int cx, int cy) const;

  // Shows the window and runs the nested event loop until End.
  void RunModal();
  void End(int result);

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  class DialogWidget;
  class Relay;
  DialogWindow(DialogWidget* widget, DWORD style, DWORD exStyle);
  bool Build(const DialogTemplate& dialogTemplate);
  bool RelayToObject(QWidget* receiver, QEvent* event);
  void Dropped(std::vector<std::string> paths);

  DialogWidget* dialog_;
  std::unique_ptr<Relay> relay_;
  int baseX_ = 0;
  int baseY_ = 0;
  bool running_ = false;
  QEvent::Type lastType_ = QEvent::None;
  QPoint lastGlobal_;
};

}  // namespace mfcqt
