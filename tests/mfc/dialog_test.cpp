#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "platform/mfc/qt/placement.h"
#include "platform/win32/muldiv.h"
#include "tests/mfc/test_dialog.h"

namespace {

// A modeless test dialog, shown, destroyed at the end of the test.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog.Create(kTestTemplate));
    dialog.ShowWindow(SW_SHOW);
  }
  void TearDown() override { dialog.DestroyWindow(); }

  TestDialog dialog;
};

TEST_F(DialogTest, ConvertsDialogUnitsToPixelsFromTheDialogFontAsWindowsDoes) {
  QWidget* window = WidgetOf(dialog);
  ASSERT_NE(window, nullptr);
  // 8-point "MS Sans Serif" is an 11-pixel font at 96 dpi, matched by a face of the same widths.
  EXPECT_EQ(window->font().pixelSize(), 11);
  EXPECT_EQ(QFontInfo(window->font()).family(), "Liberation Sans");
  // The horizontal unit comes from the average width of the letters as Windows takes it; the
  // vertical one from the cell of the bitmap face: 6 by 13 pixels, as on Windows, so that layouts
  // made there in dialog units and in pixels keep their proportions.
  const QFontMetrics metrics(window->font());
  const int baseX =
      (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) /
      2;
  EXPECT_EQ(baseX, 6);
  const int baseY = 13;
  RECT unit{0, 0, 4, 8};
  dialog.MapDialogRect(&unit);
  EXPECT_EQ(unit.right, baseX);
  EXPECT_EQ(unit.bottom, baseY);

  EXPECT_EQ(window->size(), QSize(MulDiv(200, baseX, 4), MulDiv(120, baseY, 8)));
  struct Case {
    int id;
    int x, y, cx, cy;
  };
  for (const Case& c : {Case{kEdit, 10, 24, 80, 12}, Case{IDOK, 10, 100, 40, 14},
                        Case{kProgress, 10, 60, 120, 10}, Case{kLabel, 100, 10, 40, 8}}) {
    SCOPED_TRACE(c.id);
    const QWidget* control = WidgetOf(*dialog.GetDlgItem(c.id));
    EXPECT_EQ(control->geometry(), QRect(MulDiv(c.x, baseX, 4), MulDiv(c.y, baseY, 8),
                                         MulDiv(c.cx, baseX, 4), MulDiv(c.cy, baseY, 8)));
  }
  // A drop-down list's template height includes the open list: closed, it is as high as its font
  // needs, and the rest is the list.
  const auto* combo = static_cast<QComboBox*>(WidgetOf(dialog.m_Combo));
  EXPECT_LT(combo->height(), MulDiv(62, baseY, 8));
  EXPECT_GE(combo->height(), baseY);
  EXPECT_GE(combo->maxVisibleItems(), 3);

  // A check box lower than Qt's box is widened around the middle of its rectangle, not clipped.
  const QWidget* check = WidgetOf(dialog.m_Check);
  EXPECT_GE(check->height(), check->sizeHint().height());
  EXPECT_NEAR(check->geometry().center().y(), MulDiv(10, baseY, 8) + MulDiv(8, baseY, 8) / 2, 1);

  RECT rect{10, 24, 90, 36};
  dialog.MapDialogRect(&rect);
  EXPECT_EQ(rect.left, MulDiv(10, baseX, 4));
  EXPECT_EQ(rect.bottom, MulDiv(36, baseY, 8));
}

TEST_F(DialogTest, BindsMembersToTheTemplateControlsAndKeepsTheirStates) {
  EXPECT_NE(dialog.m_Check.m_hWnd.load(), nullptr);
  EXPECT_EQ(dialog.GetDlgItem(kCheck), &dialog.m_Check);
  EXPECT_EQ(CWnd::FromHandle(dialog.m_Edit), &dialog.m_Edit);
  EXPECT_EQ(dialog.m_Edit.GetDlgCtrlID(), kEdit);
  EXPECT_EQ(dialog.m_Edit.GetParent(), &dialog);
  EXPECT_EQ(dialog.GetDlgItem(9999), nullptr);
  // A control no member is bound to still has an object of its own, of its class.
  CWnd* disabled = dialog.GetDlgItem(kDisabledEdit);
  ASSERT_NE(disabled, nullptr);
  EXPECT_NE(dynamic_cast<CEdit*>(disabled), nullptr);
  EXPECT_NE(dynamic_cast<CButton*>(dialog.GetDlgItem(IDOK)), nullptr);
  EXPECT_FALSE(disabled->IsWindowEnabled());
  EXPECT_TRUE(dialog.m_Edit.IsWindowEnabled());

  CString text;
  disabled->GetWindowText(text);
  EXPECT_EQ(text, "352");
  EXPECT_EQ(disabled->GetStyle() & (WS_DISABLED | ES_CENTER | WS_BORDER),
            WS_DISABLED | ES_CENTER | WS_BORDER);
  EXPECT_TRUE(disabled->EnableWindow(TRUE));  // it was disabled
  EXPECT_EQ(disabled->GetStyle() & WS_DISABLED, 0u);
  EXPECT_FALSE(disabled->EnableWindow(FALSE));
  EXPECT_FALSE(WidgetOf(*disabled)->isEnabled());

  EXPECT_EQ(static_cast<QLineEdit*>(WidgetOf(*disabled))->alignment() & Qt::AlignHCenter,
            Qt::AlignHCenter);
  EXPECT_TRUE(static_cast<QPushButton*>(WidgetOf(*dialog.GetDlgItem(IDOK)))->isDefault());
  dialog.GetWindowText(text);
  EXPECT_EQ(text, "Test Dialog");
  dialog.SetWindowText("Vantrel v1.02 Beta");
  EXPECT_EQ(WidgetOf(dialog)->windowTitle(), "Vantrel v1.02 Beta");
}

TEST_F(DialogTest, TheTabKeyVisitsTheTabStopsInTemplateOrder) {
  // OK, Cancel, the check box, the edit box, the list and "..." stop the Tab key; labels, the
  // group box, the progress bar and the disabled edit box do not.
  std::vector<int> order;
  QWidget* focus = WidgetOf(*dialog.GetDlgItem(IDOK));
  for (int i = 0; i < 6; ++i) {
    for (const int id : {IDOK, IDCANCEL, kCheck, kEdit, kCombo, kBrowse}) {
      if (WidgetOf(*dialog.GetDlgItem(id)) == focus)
        order.push_back(id);
    }
    focus = focus->nextInFocusChain();
    while (!(focus->focusPolicy() & Qt::TabFocus) || !focus->isEnabled())
      focus = focus->nextInFocusChain();
  }
  EXPECT_EQ(order, (std::vector<int>{IDOK, IDCANCEL, kCheck, kEdit, kCombo, kBrowse}));
}

TEST_F(DialogTest, WindowTextRoundTripsUtf8AndIsCutAtACharacterBoundary) {
  dialog.m_Edit.SetWindowText("vidéo.avs");
  EXPECT_EQ(dialog.m_Edit.GetWindowTextLength(), 10);  // bytes, as the ANSI length
  CString text;
  dialog.m_Edit.GetWindowText(text);
  EXPECT_EQ(text, "vidéo.avs");
  char small[5];
  // "vid" and the two bytes of "é" do not fit in 4: the cut comes before "é".
  EXPECT_EQ(dialog.m_Edit.GetWindowText(small, sizeof(small)), 3);
  EXPECT_STREQ(small, "vid");
  dialog.m_Edit.SetWindowText(nullptr);
  EXPECT_EQ(dialog.m_Edit.GetWindowTextLength(), 0);
}

TEST_F(DialogTest, DispatchesNotificationsAndMessagesThroughTheMessageMap) {
  // A click toggles the auto check box first, then reaches the handler.
  int checkSeen = -1;
  dialog.onCheck = [&] { checkSeen = dialog.m_Check.GetCheck(); };
  QTest::mouseClick(WidgetOf(dialog.m_Check), Qt::LeftButton);
  EXPECT_EQ(checkSeen, BST_CHECKED);
  dialog.m_Check.SendMessage(BM_CLICK);
  EXPECT_EQ(checkSeen, BST_UNCHECKED);
  // Setting the state from code sends nothing.
  dialog.m_Check.SetCheck(BST_CHECKED);
  EXPECT_EQ(dialog.m_Check.GetCheck(), BST_CHECKED);
  EXPECT_EQ(Count(dialog.calls, "check"), 2);

  QTest::mouseClick(WidgetOf(dialog.m_Browse), Qt::LeftButton);
  EXPECT_EQ(Count(dialog.calls, "browse"), 1);

  // A choice by the user notifies; a selection from code does not.
  dialog.m_Combo.AddString("Quality");
  dialog.m_Combo.AddString("Constrained");
  dialog.m_Combo.SetCurSel(0);
  EXPECT_EQ(Count(dialog.calls, "selchange"), 0);
  WidgetOf(dialog.m_Combo)->setFocus();
  QTest::keyClick(WidgetOf(dialog.m_Combo), Qt::Key_Down);
  EXPECT_EQ(Count(dialog.calls, "selchange"), 1);
  EXPECT_EQ(dialog.m_Combo.GetCurSel(), 1);
  // Staying on the same entry is no change.
  QTest::keyClick(WidgetOf(dialog.m_Combo), Qt::Key_Down);
  EXPECT_EQ(Count(dialog.calls, "selchange"), 1);

  // An edit box reports changes of its text, also from code.
  dialog.m_Edit.SetWindowText("600000");
  EXPECT_EQ(Count(dialog.calls, "change"), 1);

  // Other messages by number, with their results; an unmapped command or message is ignored.
  EXPECT_EQ(dialog.SendMessage(kAppMessage, 41), 42);
  EXPECT_EQ(dialog.SendMessage(WM_COMMAND, MAKEWPARAM(4242, BN_CLICKED)), 0);
  EXPECT_EQ(dialog.SendMessage(WM_APP + 77), 0);
  // A command sent by identifier is the same as the click.
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kBrowse, BN_CLICKED),
                     reinterpret_cast<LPARAM>(dialog.m_Browse.m_hWnd.load()));
  EXPECT_EQ(Count(dialog.calls, "browse"), 2);
}

TEST_F(DialogTest, RelaysMouseMessagesForTheControlUnderThePointer) {
  // A label with SS_NOTIFY is a target of its own; one without (and the group box around it)
  // passes the pointer on to the dialog.
  MoveMouse(WidgetOf(dialog), WidgetOf(dialog.m_Label)->geometry().center());
  ASSERT_EQ(dialog.relayed.size(), 1u);
  EXPECT_EQ(dialog.relayed.back().hwnd, dialog.m_Label.m_hWnd.load());
  EXPECT_EQ(dialog.relayed.back().message, WM_MOUSEMOVE);

  QWidget* plain = WidgetOf(*dialog.GetDlgItem(kPlainLabel));
  MoveMouse(WidgetOf(dialog), plain->geometry().center());
  EXPECT_EQ(dialog.relayed.back().hwnd, dialog.m_hWnd.load());

  // A message the dialog keeps for itself does not reach the control.
  dialog.onPreTranslate = [](MSG* msg) { return msg->message == WM_LBUTTONDOWN; };
  QTest::mouseClick(WidgetOf(dialog.m_Check), Qt::LeftButton);
  EXPECT_EQ(dialog.m_Check.GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(Count(dialog.calls, "check"), 0);
}

TEST_F(DialogTest, CreatesControlsAtPixelPositionsAndRefusesStylesItDoesNotOffer) {
  CStatic label;
  ASSERT_TRUE(label.Create("Motion Search Level", WS_CHILD | WS_VISIBLE | SS_RIGHT | SS_NOTIFY,
                           CRect(10, 24, 170, 40), &dialog, 127));
  EXPECT_EQ(WidgetOf(label)->geometry(), QRect(10, 24, 160, 16));
  CEdit edit;
  ASSERT_TRUE(edit.CreateEx(WS_EX_CLIENTEDGE, "EDIT", "",
                            WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                            CRect(180, 20, 250, 40), &dialog, 266));
  EXPECT_EQ(dialog.GetDlgItem(266), &edit);
  auto combo = std::make_unique<CComboBox>();
  ASSERT_TRUE(combo->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                            CRect(180, 50, 355, 200), &dialog, 255));
  EXPECT_EQ(dialog.GetDlgItem(255), combo.get());
  // Deleting the object destroys its window.
  combo.reset();
  EXPECT_EQ(dialog.GetDlgItem(255), nullptr);

  CButton radio;
  EXPECT_FALSE(radio.Create("Radio", WS_CHILD | 0x0004, CRect(0, 0, 10, 10), &dialog, 300));
  CComboBox editable;
  EXPECT_FALSE(editable.Create(WS_CHILD | 0x0002, CRect(0, 0, 10, 10), &dialog, 301));
  CEdit orphan;
  EXPECT_FALSE(orphan.Create(WS_CHILD, CRect(0, 0, 10, 10), nullptr, 302));
  EXPECT_FALSE(label.Create("again", WS_CHILD, CRect(0, 0, 10, 10), &dialog, 303));
}

TEST_F(DialogTest, FontsAreCopiedIntoTheControlsThatUseThem) {
  auto font = std::make_unique<CFont>();
  ASSERT_TRUE(font->CreatePointFont(80, "MS Sans Serif"));
  EXPECT_FALSE(font->CreatePointFont(90, "MS Sans Serif"));
  dialog.m_Label.SetFont(font.get());
  EXPECT_EQ(WidgetOf(dialog.m_Label)->font().pixelSize(), 11);
  font.reset();
  EXPECT_EQ(WidgetOf(dialog.m_Label)->font().pixelSize(), 11);
}

TEST_F(DialogTest, TimersReachTheMessageMapUntilKilled) {
  EXPECT_EQ(dialog.SetTimer(7, 10), 7u);
  ASSERT_TRUE(PumpUntil([&] { return Count(dialog.calls, "timer") >= 2; }));
  EXPECT_TRUE(dialog.KillTimer(7));
  EXPECT_FALSE(dialog.KillTimer(7));
  const int seen = Count(dialog.calls, "timer");
  QTest::qWait(50);
  EXPECT_EQ(Count(dialog.calls, "timer"), seen);
}

TEST_F(DialogTest, DroppedFilesReachOnDropFilesOnlyWhenTheDialogAcceptsThem) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/clips/vidéo.avs"), QUrl("https://example.com/x.avs")});
  auto drop = [&] {
    QWidget* window = WidgetOf(dialog);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
  };
  drop();
  EXPECT_TRUE(dialog.dropped.empty());
  EXPECT_EQ(dialog.GetExStyle() & WS_EX_ACCEPTFILES, 0u);
  dialog.DragAcceptFiles(TRUE);
  drop();
  // Local files only, their paths in UTF-8.
  EXPECT_EQ(dialog.dropped, std::vector<std::string>{"/tmp/clips/vidéo.avs"});
  EXPECT_EQ(DragQueryFile(nullptr, 0xFFFFFFFF, nullptr, 0), 0u);
}

TEST_F(DialogTest, TheWindowIconComesFromARegisteredImageAndPaintsInOnPaint) {
  static const char* const xpm =
      "/* XPM */\nstatic char* icon[] = {\"2 2 1 1\", \"a c #3060C0\", \"aa\", \"aa\"};\n";
  ASSERT_TRUE(RegisterIconResource(128, reinterpret_cast<const BYTE*>(xpm), strlen(xpm)));
  const BYTE junk[] = {1, 2, 3};
  EXPECT_FALSE(RegisterIconResource(129, junk, sizeof(junk)));
  EXPECT_EQ(AfxGetApp()->LoadIcon(129), nullptr);
  HICON icon = AfxGetApp()->LoadIcon(128);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(AfxGetApp()->LoadIcon(128), icon);
  dialog.SetIcon(icon, TRUE);
  EXPECT_FALSE(WidgetOf(dialog)->windowIcon().isNull());

  // The icon painted in OnPaint, and given as the drag image.
  dialog.dragIcon = icon;
  EXPECT_EQ(dialog.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(icon));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(dialog)));
  WidgetOf(dialog)->repaint();
  EXPECT_GE(Count(dialog.calls, "paint"), 1);
  EXPECT_TRUE(dialog.iconDrawn);
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  // Outside WM_PAINT there is nothing to paint on.
  CPaintDC outside(&dialog);
  EXPECT_EQ(outside.GetSafeHdc(), nullptr);
  EXPECT_FALSE(outside.DrawIcon(0, 0, icon));
}

TEST(ModalDialog, EndsWithTheResultGivenByEndDialogOnOkOrOnCancel) {
  struct Case {
    const char* name;
    std::function<void(TestDialog&)> act;
    INT_PTR result;
    const char* handler;
  };
  const std::vector<Case> cases = {
      {"EndDialog in a handler", [](TestDialog& d) { d.m_Check.SendMessage(BM_CLICK); }, 42,
       "check"},
      {"the OK button", [](TestDialog& d) { d.GetDlgItem(IDOK)->SendMessage(BM_CLICK); }, IDOK,
       "ok"},
      {"Enter on an edit box presses the default button",
       [](TestDialog& d) { QTest::keyClick(WidgetOf(d.m_Edit), Qt::Key_Return); }, IDOK, "ok"},
      {"Escape", [](TestDialog& d) { QTest::keyClick(WidgetOf(d.m_Edit), Qt::Key_Escape); },
       IDCANCEL, "cancel"},
      {"the close box", [](TestDialog& d) { WidgetOf(d)->close(); }, IDCANCEL, "cancel"},
      {"WM_CLOSE", [](TestDialog& d) { d.SendMessage(WM_CLOSE); }, IDCANCEL, "cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDialog dialog;
    dialog.onCheck = [&] { dialog.EndDialog(42); };
    dialog.onInit = [&] {
      // Acts from the loop, once the dialog is running and shown.
      QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WidgetOf(dialog)->isVisible());
        WidgetOf(dialog.m_Edit)->setFocus();
        c.act(dialog);
      });
      return TRUE;
    };
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(Count(dialog.calls, c.handler), 1);
    // The loop destroyed the window through DestroyWindow, and the controls with it.
    EXPECT_EQ(dialog.calls.back(), "destroy");
    EXPECT_EQ(dialog.m_hWnd.load(), nullptr);
    EXPECT_EQ(dialog.m_Progress.m_hWnd.load(), nullptr);
  }
}

TEST(ModalDialog, EndedInOnInitDialogIsNeverShown) {
  TestDialog dialog;
  bool shown = false;
  dialog.onInit = [&] {
    QTimer::singleShot(0, [&] { shown = true; });
    dialog.EndDialog(0);
    return TRUE;
  };
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_EQ(dialog.m_hWnd.load(), nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown);  // the loop ran only after DoModal had returned
}

TEST(ModalDialog, ANestedDialogIsOwnedByTheMainWindowAndEndsOnItsOwn) {
  TestDialog main;
  AfxGetApp()->m_pMainWnd = &main;
  INT_PTR inner = 0;
  main.onBrowse = [&] {
    TestDialog options;
    options.onInit = [&] {
      QTimer::singleShot(0, [&] {
        EXPECT_EQ(WidgetOf(options)->parentWidget(), WidgetOf(main));
        EXPECT_TRUE(WidgetOf(options)->isModal());
        options.GetDlgItem(IDCANCEL)->SendMessage(BM_CLICK);
      });
      return TRUE;
    };
    inner = options.DoModal();
  };
  main.onInit = [&] {
    QTimer::singleShot(0, [&] {
      main.m_Browse.SendMessage(BM_CLICK);
      main.EndDialog(IDOK);
    });
    return TRUE;
  };
  EXPECT_EQ(main.DoModal(), IDOK);
  AfxGetApp()->m_pMainWnd = nullptr;
  EXPECT_EQ(inner, IDCANCEL);
}

TEST(ModelessDialog, GoingOutOfScopeDestroysItsControlsAndItsWindow) {
  HWND bar = nullptr;
  HWND window = nullptr;
  {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(kTestTemplate));
    dialog.ShowWindow(SW_SHOW);
    WidgetOf(dialog.m_Edit)->setFocus();
    bar = dialog.m_Progress.m_hWnd;
    window = dialog.m_hWnd;
  }
  EXPECT_FALSE(IsWindow(bar));
  EXPECT_FALSE(IsWindow(window));
  QCoreApplication::processEvents();
}

TEST(ModalDialog, AnUnknownTemplateGivesMinusOne) {
  CDialog dialog(4711);
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_FALSE(dialog.Create(4711));
}

}  // namespace

TEST(BoxPlacement, CentredOnAShownOwnerElseOnTheScreen) {
  const QSize box(200, 100);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(mfcqt::CentredPlace(nullptr, box), screen.center() - QPoint(100, 50));
  QWidget owner;
  owner.setGeometry(40, 60, 400, 300);
  // Not shown yet (a box from the start-up, before the window appears): the screen.
  EXPECT_EQ(mfcqt::CentredPlace(&owner, box), screen.center() - QPoint(100, 50));
  owner.show();
  EXPECT_EQ(mfcqt::CentredPlace(&owner, box), owner.frameGeometry().center() - QPoint(100, 50));
}
