#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "tests/mfc/test_dialog.h"

namespace {

// The tooltip of the codec options window: relayed mouse messages, long texts with line breaks.
class ToolTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.onPreTranslate = [this](MSG* msg) {
      if (tip.m_hWnd.load() != nullptr)
        tip.RelayEvent(msg);
      return FALSE;
    };
    ASSERT_TRUE(dialog.Create(kTestTemplate));
    dialog.ShowWindow(SW_SHOW);
    ASSERT_TRUE(tip.Create(&dialog));
  }
  void TearDown() override { dialog.DestroyWindow(); }

  QLabel* TipLabel() { return static_cast<QLabel*>(WidgetOf(tip)); }
  void Hover(CWnd& tool) { MoveMouse(WidgetOf(dialog), WidgetOf(tool)->geometry().center()); }

  TestDialog dialog;
  CToolTipCtrl tip;
};

const char* const kLongText =
    "Selects how the codec searches for motion.\nLuma only searches the brightness of the picture "
    "and is the fastest choice; luma with chroma also searches the colour of every block.";

TEST_F(ToolTipTest, KeepsTextsDelaysAndWidthPerTool) {
  EXPECT_TRUE(tip.AddTool(&dialog.m_Label, kLongText));
  EXPECT_TRUE(tip.AddTool(&dialog.m_Combo, "Default: the codec chooses"));
  EXPECT_FALSE(tip.AddTool(nullptr, "none"));
  EXPECT_EQ(tip.GetToolCount(), 2);
  CString text;
  tip.GetText(text, &dialog.m_Label);
  EXPECT_EQ(text, kLongText);
  tip.UpdateTipText("Other", &dialog.m_Combo);
  tip.GetText(text, &dialog.m_Combo);
  EXPECT_EQ(text, "Other");
  tip.GetText(text, &dialog.m_Edit);
  EXPECT_TRUE(text.IsEmpty());
  tip.DelTool(&dialog.m_Combo);
  EXPECT_EQ(tip.GetToolCount(), 1);

  tip.SetDelayTime(TTDT_AUTOPOP, 8000);
  EXPECT_EQ(tip.GetDelayTime(TTDT_AUTOPOP), 8000);
  EXPECT_EQ(tip.GetDelayTime(TTDT_INITIAL), 500);
  tip.SetDelayTime(TTDT_AUTOMATIC, 200);
  EXPECT_EQ(tip.GetDelayTime(TTDT_INITIAL), 200);
  EXPECT_EQ(tip.GetDelayTime(TTDT_AUTOPOP), 2000);
  EXPECT_EQ(tip.GetDelayTime(TTDT_RESHOW), 40);
  EXPECT_EQ(tip.SetMaxTipWidth(1024), -1);
  EXPECT_EQ(tip.GetMaxTipWidth(), 1024);
}

TEST_F(ToolTipTest, ShowsAfterTheInitialDelayBreaksLinesAndPopsDown) {
  tip.AddTool(&dialog.m_Label, kLongText);
  tip.SetDelayTime(TTDT_INITIAL, 10);
  tip.SetDelayTime(TTDT_AUTOPOP, 8000);
  tip.SetMaxTipWidth(300);
  tip.Activate(TRUE);

  Hover(dialog.m_Label);
  EXPECT_FALSE(TipLabel()->isVisible());
  ASSERT_TRUE(PumpUntil([&] { return TipLabel()->isVisible(); }));
  // The text as given, broken into lines: "\n" breaks the line, and the long second line wraps
  // within the maximum width.
  EXPECT_EQ(TipLabel()->text().replace('\n', ' '), QString(kLongText).replace('\n', ' '));
  EXPECT_LE(TipLabel()->width(), 300);
  EXPECT_GE(TipLabel()->height(), 3 * TipLabel()->fontMetrics().height());

  // Moving within the tool keeps the tip; moving onto no tool takes it away.
  Hover(dialog.m_Label);
  EXPECT_TRUE(TipLabel()->isVisible());
  Hover(dialog.m_Edit);
  EXPECT_FALSE(TipLabel()->isVisible());

  // A click takes it away, and it stays away until the pointer has left the tool.
  Hover(dialog.m_Label);
  ASSERT_TRUE(PumpUntil([&] { return TipLabel()->isVisible(); }));
  MSG click{dialog.m_Label.m_hWnd, WM_LBUTTONDOWN, 0, 0, 0, {0, 0}};
  tip.RelayEvent(&click);
  EXPECT_FALSE(TipLabel()->isVisible());
  Hover(dialog.m_Label);
  QTest::qWait(50);
  EXPECT_FALSE(TipLabel()->isVisible());

  // The auto-pop delay ends a tip that is left alone.
  tip.SetDelayTime(TTDT_AUTOPOP, 30);
  Hover(dialog.m_Edit);
  Hover(dialog.m_Label);
  ASSERT_TRUE(PumpUntil([&] { return TipLabel()->isVisible(); }));
  ASSERT_TRUE(PumpUntil([&] { return !TipLabel()->isVisible(); }));
}

TEST_F(ToolTipTest, WithoutAMaximumWidthATipIsOneLineAndAnInactiveOneNeverShows) {
  tip.AddTool(&dialog.m_Label, "first\nsecond");
  tip.SetDelayTime(TTDT_INITIAL, 10);
  tip.Activate(FALSE);
  Hover(dialog.m_Label);
  QTest::qWait(50);
  EXPECT_FALSE(TipLabel()->isVisible());

  tip.Activate(TRUE);
  Hover(dialog.m_Edit);
  Hover(dialog.m_Label);
  ASSERT_TRUE(PumpUntil([&] { return TipLabel()->isVisible(); }));
  EXPECT_EQ(TipLabel()->text(), "first second");
  EXPECT_LT(TipLabel()->height(), 2 * TipLabel()->fontMetrics().height());
}

}  // namespace
