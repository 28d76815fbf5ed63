/*
 * Shows a label as a tooltip, driven by the mouse messages given to Relay. A move over a tool
 * makes it pending_ and starts initialTimer_; when that fires, Show turns pending_ into shown_ and
 * starts autoPopTimer_, whose end hides the tip and makes the tool quiet_. Hide stops both timers
 * and clears pending_ and shown_, but leaves quiet_ to its callers. The text is wrapped anew at
 * each Show, so a changed text or width counts from the next tip on.
 */
#include "platform/mfc/qt/tool_tip_window.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolTip>

#include <algorithm>

#include "platform/mfc/tool_tip_ctrl.h"

namespace mfcqt {

namespace {

constexpr int kMargin = 3;

// "\r\n" and "\n" break lines when the tip has a maximum width; otherwise it is one line.
QString TipText(const QString& text, bool multiline) {
  QString result = text;
  // Must come before the single-line replacement, or each "\r\n" would leave a stray "\r" in front
  // of the space.
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!multiline)
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return result;
}

// Greedy lines of `words` no wider than `width` (a word wider than that has a line of its own).
QStringList GreedyLines(const QStringList& words, const QFontMetrics& metrics, int width) {
  QStringList lines;
  QString line;
  for (const QString& word : words) {
    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    // The check for an empty line lets an overlong word start a line instead of pushing out an
    // empty one.
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty())
    lines << line;
  return lines;
}

QStringList WrapParagraph(const QString& paragraph, const QFontMetrics& metrics, int width) {
  const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QStringList lines = GreedyLines(words, metrics, width);
  if (lines.size() < 2)
    return lines;
  // The narrowest width that keeps the number of lines evens them out.
  int low = 1, high = width;
  // Binary search in which `high` always gives no more lines than the first pass. With 10 pixels a
  // character, "aa bb cc dd" at width 80 first breaks as "aa bb cc" and "dd"; the search ends at
  // 50, which gives "aa bb" and "cc dd".
  while (low < high) {
    const int middle = (low + high) / 2;
    if (GreedyLines(words, metrics, middle).size() <= lines.size())
      high = middle;
    else
      low = middle + 1;
  }
  lines = GreedyLines(words, metrics, high);
  // A lone last word takes the word before it along when both fit.
  const int last = static_cast<int>(lines.size()) - 1;
  // The line above must hold at least two words, or the move would leave it empty. The moved pair
  // is measured against the full `width`, not the narrowed one: with 10 pixels a character and
  // width 60, "a b" and "cccc" become "a" and "b cccc".
  if (!lines[last].contains(QLatin1Char(' ')) && lines[last - 1].contains(QLatin1Char(' '))) {
    const int cut = static_cast<int>(lines[last - 1].lastIndexOf(QLatin1Char(' ')));
    const QString moved = lines[last - 1].mid(cut + 1) + QLatin1Char(' ') + lines[last];
    if (metrics.horizontalAdvance(moved) <= width) {
      lines[last - 1].truncate(cut);
      lines[last] = moved;
    }
  }
  return lines;
}

}  // namespace

QString WrapTipText(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  // An empty paragraph gets an entry of its own because WrapParagraph returns no lines for it, and
  // the blank line would vanish from the tip.
  for (const QString& paragraph : text.split(QLatin1Char('\n')))
    lines << (paragraph.isEmpty() ? QStringList{QString()}
                                  : WrapParagraph(paragraph, metrics, width));
  return lines.join(QLatin1Char('\n'));
}

ToolTipWindow::ToolTipWindow(QLabel* label, DWORD style)
    : Window(label, 0, style, 0), label_(label) {
  initialTimer_.setSingleShot(true);
  autoPopTimer_.setSingleShot(true);
  QObject::connect(&initialTimer_, &QTimer::timeout, [this] { Show(); });
  QObject::connect(&autoPopTimer_, &QTimer::timeout, [this] {
    // Hide clears shown_, so the tool has to be remembered first.
    quiet_ = shown_;
    Hide();
  });
}

ToolTipWindow* ToolTipWindow::Create(Window* owner, DWORD style) {
  if (owner == nullptr || owner->Widget() == nullptr)
    return nullptr;
  // Qt makes the label a child of the owner's widget, while the ToolTipWindow around it is handed
  // to the owner through Adopt; the pointer returned to the caller owns nothing.
  auto* label = new QLabel(owner->Widget(), Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
  // Plain text keeps a tip that contains markup from being rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(QToolTip::font());
  label->setPalette(QToolTip::palette());
  label->setAutoFillBackground(true);
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setMargin(kMargin);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->hide();
  return static_cast<ToolTipWindow*>(
      owner->Adopt(std::unique_ptr<Window>(new ToolTipWindow(label, style))));
}

std::unique_ptr<CWnd> ToolTipWindow::MakeObject() const {
  return std::make_unique<CToolTipCtrl>();
}

// A tool appears once at most: a known handle gets its text replaced. A tip already on the screen
// keeps the old text until it is shown again.
void ToolTipWindow::SetTool(HWND tool, const QString& text) {
  for (auto& [hwnd, tip] : tools_) {
    if (hwnd == tool) {
      tip = text;
      return;
    }
  }
  tools_.emplace_back(tool, text);
}

bool ToolTipWindow::RemoveTool(HWND tool) {
  auto it =
      std::find_if(tools_.begin(), tools_.end(), [tool](const auto& t) { return t.first == tool; });
  if (it == tools_.end())
    return false;
  tools_.erase(it);
  // Without this a tip would stay up, or a timer keep running, for a tool that is gone.
  if (shown_ == tool || pending_ == tool)
    Hide();
  return true;
}

const QString* ToolTipWindow::TextOf(HWND tool) const {
  for (const auto& [hwnd, tip] : tools_) {
    if (hwnd == tool)
      return &tip;
  }
  return nullptr;
}

void ToolTipWindow::SetDelay(DWORD which, int milliseconds) {
  switch (which) {
    // 500 gives 5000 and 100, the same values the fields start with.
    case TTDT_AUTOMATIC:
      initialDelay_ = milliseconds;
      autoPopDelay_ = milliseconds * 10;
      reshowDelay_ = milliseconds / 5;
      break;
    case TTDT_INITIAL:
      initialDelay_ = milliseconds;
      break;
    case TTDT_AUTOPOP:
      autoPopDelay_ = milliseconds;
      break;
    case TTDT_RESHOW:
      reshowDelay_ = milliseconds;
      break;
    default:
      break;
  }
}

int ToolTipWindow::Delay(DWORD which) const {
  switch (which) {
    case TTDT_INITIAL:
      return initialDelay_;
    case TTDT_AUTOPOP:
      return autoPopDelay_;
    case TTDT_RESHOW:
      return reshowDelay_;
    default:
      return 0;
  }
}

int ToolTipWindow::SetMaxWidth(int width) {
  const int previous = maxWidth_;
  // Every negative width becomes -1, which means one line; 0 is kept and still counts as a maximum
  // width.
  maxWidth_ = width < 0 ? -1 : width;
  return previous;
}

void ToolTipWindow::Activate(bool active) {
  active_ = active;
  if (!active)
    Hide();
}

void ToolTipWindow::Relay(const MSG& msg) {
  if (!active_)
    return;
  const HWND tool = TextOf(msg.hwnd) ? msg.hwnd : nullptr;
  switch (msg.message) {
    case WM_MOUSEMOVE:
      // Reaching another tool, or no tool, ends the silence, so coming back to the first one can
      // show its tip again.
      if (tool != quiet_)
        quiet_ = nullptr;
      if (tool == nullptr) {
        Hide();
        return;
      }
      if (tool == shown_ || tool == quiet_)
        return;
      pointer_ = QPoint(msg.pt.x, msg.pt.y);
      // Each further move over the pending tool restarts the timer, so the pointer has to rest.
      // This reads shown_ and so must come before it is cleared below.
      initialTimer_.start(shown_ != nullptr ? reshowDelay_ : initialDelay_);
      pending_ = tool;
      if (shown_ != nullptr) {
        // Calling Hide here would stop the timer just started and forget pending_.
        label_->hide();
        shown_ = nullptr;
      }
      return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      Hide();
      // Set after Hide; a click outside the tools stores null.
      quiet_ = tool;
      return;
    case WM_MOUSELEAVE:
      Hide();
      quiet_ = nullptr;
      return;
    default:
      return;
  }
}

void ToolTipWindow::Show() {
  const QString* text = TextOf(pending_);
  if (text == nullptr)
    return;
  const bool multiline = maxWidth_ >= 0;
  const QFontMetrics metrics(label_->font());
  // Margin and frame count on both sides: with a 1-pixel frame this is 2 * (3 + 1) = 8, so a
  // maximum width of 200 leaves 192 for the text.
  const int frame = 2 * (kMargin + label_->frameWidth());
  QString tip = TipText(*text, multiline);
  if (multiline)
    tip = WrapTipText(tip, metrics, std::max(maxWidth_ - frame, 1));
  // The lines are broken already; the label must not wrap them a second time.
  label_->setWordWrap(false);
  label_->setText(tip);
  int natural = 0;
  for (const QString& line : tip.split(QLatin1Char('\n')))
    natural = std::max(natural, metrics.horizontalAdvance(line));
  label_->setFixedWidth(natural + frame);
  label_->setFixedHeight(label_->sizeHint().height());
  // Below the pointer, as Windows places it, moved left or up to stay on the screen.
  QPoint place = pointer_ + QPoint(0, 20);
  if (const QScreen* screen = QGuiApplication::screenAt(pointer_)) {
    const QRect area = screen->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1: on an area from 0 to 1919 a tip 200
    // wide starts at 1720 at most. The left edge wins when the tip is wider than the area.
    place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - label_->width())));
    if (place.y() + label_->height() > area.bottom() + 1)
      place.setY(pointer_.y() - label_->height() - 2);
  }
  label_->move(place);
  label_->show();
  label_->raise();
  shown_ = pending_;
  pending_ = nullptr;
  autoPopTimer_.start(autoPopDelay_);
}

void ToolTipWindow::Hide() {
  initialTimer_.stop();
  autoPopTimer_.stop();
  label_->hide();
  pending_ = nullptr;
  shown_ = nullptr;
}

}  // namespace mfcqt
