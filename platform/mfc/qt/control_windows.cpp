/*
 * Builds Qt widgets that behave as Win32 dialog controls. CreateControl chooses a maker by class
 * name; the maker creates the widget under the parent's widget and wraps it in a Window subclass,
 * and the parent then adopts the wrapper. From there, messages reach the widget through the
 * wrapper's Proc, and the widget's signals and focus events go back as BN_, EN_ and CBN_
 * notifications. Messages a wrapper does not handle fall through to Window::Proc.
 */
#include "platform/mfc/qt/control_windows.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "platform/mfc/button.h"
#include "platform/mfc/combo_box.h"
#include "platform/mfc/edit.h"
#include "platform/mfc/progress_ctrl.h"
#include "platform/mfc/static_ctrl.h"
#include "platform/mfc/styles.h"

namespace mfcqt {

namespace {

// Win32 draws a group box's caption on its top line and a check box's text 3 pixels from a
// 13-pixel box; Qt's defaults put the caption above the frame and leave more room.
constexpr const char* kGroupBoxStyle =
    "QGroupBox { border: 1px solid palette(mid); border-radius: 0px; margin-top: 0.5em; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 5px;"
    " padding: 0px 1px; }";
constexpr const char* kCheckBoxStyle = "QCheckBox { spacing: 3px; }";

// Win32's flat buttons keep a thin frame; Qt's flat ones have none, so the frame is drawn here.
constexpr const char* kFlatButtonStyle =
    "QPushButton { border: 1px solid palette(shadow); background: palette(button);"
    " padding: 0px 2px; }"
    "QPushButton:pressed { background: palette(mid); }"
    "QPushButton:focus { border: 1px solid palette(highlight); }";

// Serves push buttons and check boxes alike through QAbstractButton; whether the widget is
// checkable tells them apart.
class ButtonWindow : public Window {
 public:
  ButtonWindow(QAbstractButton* button, int id, DWORD style, DWORD exStyle)
      : Window(button, id, style, exStyle), button_(button) {
    // Qt emits clicked for the user's click and for click(), but not for setChecked. So BM_CLICK
    // leads to BN_CLICKED while BM_SETCHECK does not, as on Win32.
    QObject::connect(button, &QAbstractButton::clicked, [this] { Notify(BN_CLICKED); });
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case BM_GETCHECK:
        return button_->isCheckable() && button_->isChecked() ? BST_CHECKED : BST_UNCHECKED;
      case BM_SETCHECK:
        // A push button is not checkable, so the message leaves it alone. A check box is checked
        // by BST_CHECKED and cleared by other values.
        if (button_->isCheckable())
          button_->setChecked(wParam == static_cast<WPARAM>(BST_CHECKED));
        return 0;
      case BM_CLICK:
        if (button_->isEnabled())
          button_->click();
        return 0;
      default:
        return Window::Proc(message, wParam, lParam);
    }
  }

 protected:
  std::unique_ptr<CWnd> MakeObject() const override { return std::make_unique<CButton>(); }
  QString Text() const override { return button_->text(); }
  void SetText(const QString& text) override { button_->setText(text); }

 private:
  QAbstractButton* button_;
};

// Needs no Proc of its own, since only the caption differs from a plain window. Its object is a
// CButton because a group box is of class BUTTON on Win32.
class GroupBoxWindow : public Window {
 public:
  GroupBoxWindow(QGroupBox* box, int id, DWORD style, DWORD exStyle)
      : Window(box, id, style, exStyle), box_(box) {}

 protected:
  std::unique_ptr<CWnd> MakeObject() const override { return std::make_unique<CButton>(); }
  QString Text() const override { return box_->title(); }
  void SetText(const QString& text) override { box_->setTitle(text); }

 private:
  QGroupBox* box_;
};

// A QObject as well as a Window, because Qt delivers focus events to an event filter and has no
// signal for them on QLineEdit.
class EditWindow : public Window, public QObject {
 public:
  EditWindow(QLineEdit* edit, int id, DWORD style, DWORD exStyle)
      : Window(edit, id, style, exStyle), edit_(edit) {
    // textChanged, unlike textEdited, also fires when the program sets the text, so SetText leads
    // to EN_CHANGE too. Setting the text it already has fires nothing.
    QObject::connect(edit, &QLineEdit::textChanged, [this] { Notify(EN_CHANGE); });
    edit->installEventFilter(this);
  }

 protected:
  std::unique_ptr<CWnd> MakeObject() const override { return std::make_unique<CEdit>(); }
  QString Text() const override { return edit_->text(); }
  void SetText(const QString& text) override { edit_->setText(text); }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn)
      Notify(EN_SETFOCUS);
    else if (event->type() == QEvent::FocusOut)
      Notify(EN_KILLFOCUS);
    // False lets the line edit handle the event itself; true would swallow the focus change and
    // its cursor would not follow.
    return false;
  }

 private:
  QLineEdit* edit_;
};

// QComboBox::insertItem stores its user data under this same role, so the zero given in Insert is
// what CB_GETITEMDATA reads until CB_SETITEMDATA replaces it.
constexpr int kItemDataRole = Qt::UserRole;

// Gives a QComboBox the rules of a Win32 drop-down list. Proc wraps ComboProc, which does the work
// of each message, so that the notification guard, the list width and the tooltip are handled in
// one place.
class ComboWindow : public Window {
 public:
  ComboWindow(QComboBox* combo, int id, DWORD style, DWORD exStyle)
      : Window(combo, id, style, exStyle), combo_(combo), sorted_(style & CBS_SORT) {
    // A change of the selection that did not come from a message is the user's.
    QObject::connect(combo, &QComboBox::currentIndexChanged, [this] {
      // A choice by the user arrives without a message, so the tooltip is renewed here as well as
      // in Proc.
      ShowWholeText();
      if (!changing_)
        Notify(CBN_SELCHANGE);
    });
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Must span the whole message, as one message can move the selection twice: the first
    // insertion into an empty list makes Qt select entry 0, and Insert then sets -1. Neither
    // change may reach the parent as CBN_SELCHANGE.
    changing_ = true;
    const LRESULT result = ComboProc(message, wParam, lParam);
    changing_ = false;
    // The list width depends on the entries and the font alone, so other messages need not measure
    // every entry again.
    if (message == CB_ADDSTRING || message == CB_INSERTSTRING || message == CB_DELETESTRING ||
        message == CB_RESETCONTENT || message == WM_SETFONT)
      FitList();
    ShowWholeText();
    return result;
  }

  LRESULT ComboProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Going through INT_PTR keeps the sign, so a wParam of -1 arrives here as -1.
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    // A string only for the messages that carry one; for CB_SETITEMDATA the same lParam is a plain
    // number and must not be read through.
    const auto text = reinterpret_cast<LPCTSTR>(lParam);
    switch (message) {
      case CB_ADDSTRING:
        return text ? Insert(sorted_ ? SortedPosition(FromAnsi(text)) : Count(), text) : CB_ERR;
      case CB_INSERTSTRING:
        // -1 appends, and an index equal to the count is allowed too. Unlike CB_ADDSTRING this
        // ignores CBS_SORT, as on Win32.
        if (!text || index < -1 || index > Count())
          return CB_ERR;
        return Insert(index == -1 ? Count() : index, text);
      case CB_DELETESTRING:
        return Delete(index);
      case CB_GETCOUNT:
        return Count();
      case CB_GETCURSEL:
        return combo_->currentIndex() < 0 ? CB_ERR : combo_->currentIndex();
      case CB_SETCURSEL:
        // Passing -1 is the regular way to clear the selection, yet it too answers CB_ERR, as on
        // Win32.
        if (index < 0 || index >= Count()) {
          combo_->setCurrentIndex(-1);
          return CB_ERR;
        }
        combo_->setCurrentIndex(index);
        return index;
      case CB_GETLBTEXTLEN:
        // Counts UTF-8 bytes rather than characters, without the terminating null: an entry of one
        // accented letter such as é gives 2.
        return Valid(index) ? combo_->itemText(index).toUtf8().size() : CB_ERR;
      case CB_GETLBTEXT:
        if (!Valid(index) || lParam == 0)
          return CB_ERR;
        // The caller's buffer must hold the length from CB_GETLBTEXTLEN plus one byte for the
        // null.
        return CopyItemText(index, reinterpret_cast<LPTSTR>(lParam));
      case CB_GETITEMDATA:
        // An entry whose data is -1 gives the same result as an invalid index.
        return Valid(index)
                   ? static_cast<LRESULT>(combo_->itemData(index, kItemDataRole).toULongLong())
                   : CB_ERR;
      case CB_SETITEMDATA:
        if (!Valid(index))
          return CB_ERR;
        combo_->setItemData(index, QVariant::fromValue(static_cast<qulonglong>(lParam)),
                            kItemDataRole);
        return CB_OKAY;
      case CB_RESETCONTENT:
        combo_->clear();
        return CB_OKAY;
      case CB_FINDSTRING:
        return Find(index, FromAnsi(text), false);
      case CB_FINDSTRINGEXACT:
        return Find(index, FromAnsi(text), true);
      case CB_SELECTSTRING: {
        const int found = Find(index, FromAnsi(text), false);
        // Without a match the former selection stays.
        if (found != CB_ERR)
          combo_->setCurrentIndex(found);
        return found;
      }
      default:
        return Window::Proc(message, wParam, lParam);
    }
  }

 protected:
  std::unique_ptr<CWnd> MakeObject() const override { return std::make_unique<CComboBox>(); }
  QString Text() const override { return combo_->currentText(); }
  // A drop-down list shows one of its entries: the text selects the entry that bears it.
  void SetText(const QString& text) override {
    // Starting after -1 searches from the top. A text that no entry bears leaves the selection as
    // it is.
    const int found = Find(-1, text, true);
    if (found != CB_ERR)
      combo_->setCurrentIndex(found);
  }

 private:
  int Count() const { return combo_->count(); }
  bool Valid(int index) const { return index >= 0 && index < Count(); }

  // Qt selects the first entry of an empty list and moves the selection off a deleted entry;
  // a Win32 list keeps what it had.
  LRESULT Insert(int index, LPCTSTR text) {
    // Must be read before insertItem, which may select the new entry. An existing selection needs
    // no care: Qt moves its index along when an entry goes in above it.
    const bool hadSelection = combo_->currentIndex() >= 0;
    combo_->insertItem(index, FromAnsi(text), QVariant::fromValue(qulonglong{0}));
    if (!hadSelection)
      combo_->setCurrentIndex(-1);
    return index;
  }

  LRESULT Delete(int index) {
    if (!Valid(index))
      return CB_ERR;
    // Read before the removal, after which the same index means the next entry. When an entry
    // above the selected one goes, Qt shifts the index and the selection stays on its entry.
    const bool wasSelected = combo_->currentIndex() == index;
    combo_->removeItem(index);
    if (wasSelected)
      combo_->setCurrentIndex(-1);
    return Count();
  }

  int SortedPosition(const QString& text) const {
    // Stops at the first entry greater than the text, so an equal one goes after those present:
    // with "a" and "B" in the list, "b" gets position 2. The result is in order only while the
    // list itself is.
    int position = 0;
    while (position < Count() && combo_->itemText(position).compare(text, Qt::CaseInsensitive) <= 0)
      ++position;
    return position;
  }

  LRESULT CopyItemText(int index, LPTSTR buffer) const {
    // The length has to be taken from the UTF-8 bytes, since that is what goes into the buffer;
    // the added one is for the null.
    const QByteArray bytes = combo_->itemText(index).toUtf8();
    return CopyText(bytes, static_cast<size_t>(bytes.size()) + 1, buffer);
  }

  // From the entry after `startAfter` to the end, then from the top up to it; an out-of-range
  // start searches the whole list.
  int Find(int startAfter, const QString& text, bool exact) const {
    const int count = Count();
    if (count == 0)
      return CB_ERR;
    if (startAfter < -1 || startAfter >= count)
      startAfter = -1;
    // With 3 entries and a start after entry 1 the order is 2, 0, 1. The starting entry comes
    // last, so it is found again when it is the only match.
    for (int step = 1; step <= count; ++step) {
      const int i = (startAfter + step) % count;
      const QString item = combo_->itemText(i);
      const bool match = exact ? item.compare(text, Qt::CaseInsensitive) == 0
                               : item.startsWith(text, Qt::CaseInsensitive);
      if (match)
        return i;
    }
    return CB_ERR;
  }

  // The open list is as wide as its longest entry, even where the closed box is narrower.
  void FitList() {
    const QFontMetrics metrics(combo_->font());
    int widest = 0;
    for (int i = 0; i < Count(); ++i)
      widest = std::max(widest, metrics.horizontalAdvance(combo_->itemText(i)));
    // Both side frames, plus two average characters as room around the text.
    const int frame = combo_->view()->frameWidth() * 2 + 2 * metrics.averageCharWidth();
    // Room for the scroll bar is kept whether or not the list needs one; otherwise it could cover
    // the end of the longest entry.
    const int scrollBar = combo_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    combo_->view()->setMinimumWidth(widest + frame + scrollBar);
  }

  // A selection cut short in the closed box shows whole in the box's tooltip.
  void ShowWholeText() {
    QStyleOptionComboBox option;
    option.initFrom(combo_);
    // The part of the closed box left for text, without the arrow and the frame.
    const QRect field = combo_->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, combo_);
    const QString text = combo_->currentText();
    const bool cut = QFontMetrics(combo_->font()).horizontalAdvance(text) > field.width();
    // The empty string removes the tooltip left by an earlier, longer selection.
    combo_->setToolTip(cut ? text : QString());
  }

  QComboBox* combo_;
  const bool sorted_;
  bool changing_ = false;
};

// Only text goes in and out; messages are left to Window::Proc.
class StaticWindow : public Window {
 public:
  StaticWindow(QLabel* label, int id, DWORD style, DWORD exStyle)
      : Window(label, id, style, exStyle), label_(label) {}

 protected:
  std::unique_ptr<CWnd> MakeObject() const override { return std::make_unique<CStatic>(); }
  QString Text() const override { return label_->text(); }
  void SetText(const QString& text) override { label_->setText(text); }

 private:
  QLabel* label_;
};

// Keeps the range and position itself instead of reading them back from the bar, because Show may
// give the bar a wider range than the one set.
class ProgressWindow : public Window {
 public:
  ProgressWindow(QProgressBar* bar, int id, DWORD style, DWORD exStyle)
      : Window(bar, id, style, exStyle), bar_(bar) {
    // A new QProgressBar has no value yet; this puts it at position 0 of 0 to 100.
    Show();
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case PBM_SETPOS:
        return SetPos(static_cast<int>(static_cast<INT_PTR>(wParam)));
      case PBM_DELTAPOS:
        // Goes through SetPos and so is clamped: a step of 10 from 95 ends at 100 and returns 95.
        return SetPos(pos_ + static_cast<int>(static_cast<INT_PTR>(wParam)));
      case PBM_GETPOS:
        return pos_;
      case PBM_SETRANGE: {
        // Packed before the limits change, the lower one in the low word: 0 to 100 gives
        // 0x00640000.
        const LRESULT previous =
            static_cast<LRESULT>(MakeLong(static_cast<WORD>(low_), static_cast<WORD>(high_)));
        // The cast to short restores the sign of a negative limit: the word 0xFFF6 becomes -10.
        low_ = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        high_ = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        // Keeps the position inside the new range: 80 becomes 50 when the range shrinks to 0 to
        // 50.
        pos_ = std::clamp(pos_, std::min(low_, high_), std::max(low_, high_));
        Show();
        return previous;
      }
      case PBM_GETRANGE:
        // A nonzero wParam asks for the lower limit, zero for the upper.
        return wParam ? low_ : high_;
      default:
        return Window::Proc(message, wParam, lParam);
    }
  }

 protected:
  std::unique_ptr<CWnd> MakeObject() const override { return std::make_unique<CProgressCtrl>(); }

 private:
  int SetPos(int position) {
    const int previous = pos_;
    // std::clamp requires its lower bound not to exceed the upper, hence the min and max for a
    // range given in reverse.
    pos_ = std::clamp(position, std::min(low_, high_), std::max(low_, high_));
    Show();
    return previous;
  }

  // An empty range shows an empty bar (Qt would show a busy one).
  void Show() {
    // For a range of 5 to 5 the bar gets 5 to 6 with value 5, which draws as empty.
    bar_->setRange(low_, std::max(high_, low_ + 1));
    bar_->setValue(pos_);
  }

  QProgressBar* bar_;
  int low_ = 0;
  int high_ = 100;
  int pos_ = 0;
};

// Applies what all control classes share. The rectangle is already the fitted one, and showing
// comes last so that the widget first appears in its final place and state.
void SetUp(QWidget* widget, DWORD style, const QRect& rect, bool tabStop) {
  widget->setGeometry(rect);
  widget->setEnabled(!(style & WS_DISABLED));
  // Without tracking, Qt reports pointer moves only while a button is held down.
  widget->setMouseTracking(true);
  widget->setAcceptDrops(false);
  // Labels, group boxes and progress bars were made with NoFocus and keep it. Other controls
  // lacking WS_TABSTOP are skipped by Tab but still take focus on a click.
  if (widget->focusPolicy() != Qt::NoFocus)
    widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
  widget->setVisible(style & WS_VISIBLE);
}

std::unique_ptr<Window> MakeButton(QWidget* parent, const QString& text, DWORD style, DWORD exStyle,
                                   int id) {
  // The type is a number in the low bits, not a set of flags, so it is masked and compared whole.
  // Types without a case give null, and CreateControl then fails.
  switch (style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: {
      auto* button = new QPushButton(text, parent);
      // In a dialog, Enter then presses the push button that has the focus, and the default one
      // when no such button has it.
      button->setAutoDefault(true);
      button->setDefault((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      if (style & BS_FLAT)
        button->setStyleSheet(kFlatButtonStyle);
      return std::make_unique<ButtonWindow>(button, id, style, exStyle);
    }
    case BS_AUTOCHECKBOX: {
      auto* box = new QCheckBox(text, parent);
      box->setStyleSheet(kCheckBoxStyle);
      return std::make_unique<ButtonWindow>(box, id, style, exStyle);
    }
    case BS_GROUPBOX: {
      auto* box = new QGroupBox(text, parent);
      box->setStyleSheet(kGroupBoxStyle);
      box->setFocusPolicy(Qt::NoFocus);
      // Behind the controls it frames, and transparent to the pointer, as on Windows.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      return std::make_unique<GroupBoxWindow>(box, id, style, exStyle);
    }
    default:
      return nullptr;
  }
}

std::unique_ptr<Window> MakeEdit(QWidget* parent, const QString& text, DWORD style, DWORD exStyle,
                                 int id) {
  auto* edit = new QLineEdit(text, parent);
  // ES_LEFT has no bit to test, so left is the starting value; ES_CENTER wins if ES_RIGHT is set
  // as well.
  Qt::Alignment alignment = Qt::AlignLeft;
  if (style & ES_CENTER)
    alignment = Qt::AlignHCenter;
  else if (style & ES_RIGHT)
    alignment = Qt::AlignRight;
  edit->setAlignment(alignment | Qt::AlignVCenter);
  edit->setReadOnly(style & ES_READONLY);
  if (style & ES_PASSWORD)
    edit->setEchoMode(QLineEdit::Password);
  // Either the plain border or the sunken edge gives Qt's one kind of frame.
  edit->setFrame((style & WS_BORDER) || (exStyle & WS_EX_CLIENTEDGE));
  return std::make_unique<EditWindow>(edit, id, style, exStyle);
}

std::unique_ptr<Window> MakeCombo(QWidget* parent, DWORD style, DWORD exStyle, int id) {
  // Only the list without an edit field is supported; ComboWindow relies on this when it takes the
  // text as naming an entry.
  if ((style & CBS_TYPEMASK) != CBS_DROPDOWNLIST)
    return nullptr;
  auto* combo = new QComboBox(parent);
  return std::make_unique<ComboWindow>(combo, id, style, exStyle);
}

std::unique_ptr<Window> MakeStatic(QWidget* parent, const QString& text, DWORD style, DWORD exStyle,
                                   int id) {
  Qt::Alignment alignment;
  // An unsupported type returns before the label is created, so no stray widget is left under the
  // parent.
  switch (style & SS_TYPEMASK) {
    case SS_LEFT:
      alignment = Qt::AlignLeft;
      break;
    case SS_CENTER:
      alignment = Qt::AlignHCenter;
      break;
    case SS_RIGHT:
      alignment = Qt::AlignRight;
      break;
    default:
      return nullptr;
  }
  auto* label = new QLabel(text, parent);
  // Text such as <b> appears as written instead of being taken for markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setFocusPolicy(Qt::NoFocus);
  // Without SS_NOTIFY a label is transparent to the pointer, as on Windows.
  label->setAttribute(Qt::WA_TransparentForMouseEvents, !(style & SS_NOTIFY));
  return std::make_unique<StaticWindow>(label, id, style, exStyle);
}

std::unique_ptr<Window> MakeProgress(QWidget* parent, DWORD style, DWORD exStyle, int id) {
  auto* bar = new QProgressBar(parent);
  // Qt would draw the percentage on the bar.
  bar->setTextVisible(false);
  bar->setFocusPolicy(Qt::NoFocus);
  return std::make_unique<ProgressWindow>(bar, id, style, exStyle);
}

// A check box lower than its box is widened up and down around its middle, as Win32 centres the
// box and text in the rectangle without clipping the box.
QRect FitCheckBox(QWidget* widget, const QRect& rect) {
  // For a rectangle at y 20 with height 10 and a needed height of 17, the top moves up by 7 / 2 =
  // 3 to 17 and the height becomes 17.
  const int needed = widget->sizeHint().height();
  if (needed <= rect.height())
    return rect;
  const int top = rect.y() - (needed - rect.height()) / 2;
  return QRect(rect.x(), top, rect.width(), needed);
}

// Closed, a drop-down list is as high as its font needs; the rest of the height is the open list.
QRect FitCombo(QWidget* widget, const QRect& rect) {
  // The cast holds because CreateControl passes only widgets made by MakeCombo.
  auto* combo = static_cast<QComboBox*>(widget);
  const int closed = combo->sizeHint().height();
  const int itemHeight = combo->fontMetrics().height() + 2;
  // A height of 100 with a closed box of 24 and entries of 18 leaves 76 / 18 = 4 visible entries.
  // A rectangle no higher than the closed box still gets one.
  combo->setMaxVisibleItems(std::max(1, (rect.height() - closed) / itemHeight));
  return QRect(rect.x(), rect.y(), rect.width(), closed);
}

}  // namespace

// Null for a parent without a widget, an unknown class or an unsupported type. Otherwise the
// parent owns the new control and the result is only a pointer to it. Class names are compared
// without regard to case.
Window* CreateControl(Window* parent, const QString& className, const QString& text, DWORD style,
                      DWORD exStyle, const QRect& rect, int id) {
  if (parent == nullptr || parent->Widget() == nullptr)
    return nullptr;
  QWidget* parentWidget = parent->Widget();
  std::unique_ptr<Window> control;
  bool tabStop = style & WS_TABSTOP;
  QRect place = rect;
  if (className.compare("BUTTON", Qt::CaseInsensitive) == 0) {
    control = MakeButton(parentWidget, text, style, exStyle, id);
    // The size hint is asked for only after the maker has set text and style sheet, as both affect
    // it.
    if (control && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
      place = FitCheckBox(control->Widget(), rect);
  } else if (className.compare("EDIT", Qt::CaseInsensitive) == 0) {
    control = MakeEdit(parentWidget, text, style, exStyle, id);
  } else if (className.compare("COMBOBOX", Qt::CaseInsensitive) == 0) {
    control = MakeCombo(parentWidget, style, exStyle, id);
    if (control)
      place = FitCombo(control->Widget(), rect);
  } else if (className.compare("STATIC", Qt::CaseInsensitive) == 0) {
    control = MakeStatic(parentWidget, text, style, exStyle, id);
  } else if (className.compare("msctls_progress32", Qt::CaseInsensitive) == 0) {
    control = MakeProgress(parentWidget, style, exStyle, id);
  }
  if (!control)
    return nullptr;
  SetUp(control->Widget(), style, place, tabStop);
  // The class is checked too, because the same low style bits mean something else in other
  // classes. Lowering puts the group box beneath siblings created before it, which it would
  // otherwise cover.
  if ((style & BS_TYPEMASK) == BS_GROUPBOX && className.compare("BUTTON", Qt::CaseInsensitive) == 0)
    control->Widget()->lower();
  return parent->Adopt(std::move(control));
}

}  // namespace mfcqt
