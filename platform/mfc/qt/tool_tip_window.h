// A tooltip window: the tools of one dialog with their texts, and the tip that shows for the tool
// under the pointer from the mouse messages relayed to it.
#pragma once

#include <QTimer>

#include <utility>
#include <vector>

#include "platform/mfc/qt/native_window.h"

class QFontMetrics;
class QLabel;

namespace mfcqt {

// The text broken into lines no wider than `width`: each paragraph that does not fit is broken at
// the narrowest width that needs no more lines, so that its lines are of even length and its last
// line never holds a lone word that the line above could share.
QString WrapTipText(const QString& text, const QFontMetrics& metrics, int width);

class ToolTipWindow : public Window {
 public:
  // A child of `owner`; null without an owner.
  static ToolTipWindow* Create(Window* owner, DWORD style);

  void SetTool(HWND tool, const QString& text);
  bool RemoveTool(HWND tool);
  // Null when `tool` is none of the tools.
  const QString* TextOf(HWND tool) const;
  int ToolCount() const { return static_cast<int>(tools_.size()); }
  void SetDelay(DWORD which, int milliseconds);
  int Delay(DWORD which) const;
  int SetMaxWidth(int width);
  int MaxWidth() const { return maxWidth_; }
  void Activate(bool active);
  void Relay(const MSG& msg);

 protected:
  std::unique_ptr<CWnd> MakeObject() const override;

 private:
  ToolTipWindow(QLabel* label, DWORD style);
  void Show();
  void Hide();

  QLabel* label_;
  std::vector<std::pair<HWND, QString>> tools_;
  QTimer initialTimer_;
  QTimer autoPopTimer_;
  int initialDelay_ = 500;
  int autoPopDelay_ = 5000;
  int reshowDelay_ = 100;
  int maxWidth_ = -1;
  bool active_ = true;
  HWND pending_ = nullptr;  // waiting for the initial delay
  HWND shown_ = nullptr;
  HWND quiet_ = nullptr;  // popped down or clicked: no tip until the pointer leaves it
  QPoint pointer_;
};

}  // namespace mfcqt
