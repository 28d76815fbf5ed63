#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>

#include "platform/mfc/qt/native_window.h"
#include "tests/mfc/test_dialog.h"

namespace {

class ComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog.Create(kTestTemplate));
    for (const char* text :
         {"Default", "Luma Only", "Luma, Simple Chroma", "luma full", "Macroblock-adaptive"})
      dialog.m_Combo.AddString(text);
  }
  void TearDown() override { dialog.DestroyWindow(); }

  TestDialog dialog;
  CComboBox& combo = dialog.m_Combo;
};

TEST_F(ComboBoxTest, FindStringIsACaseInsensitivePrefixSearchThatWrapsRound) {
  struct Case {
    int startAfter;
    const char* prefix;
    int found;
  };
  const Case cases[] = {
      {-1, "luma", 1},                       // from the top
      {1, "LUMA", 2},                        // after entry 1
      {3, "luma", 1},                        // past the end, round to the top
      {4, "default", 0},                     // round from the last entry
      {0, "Default", 0},                     // round to the start entry itself
      {-1, "Luma, simple", 2},               // the prefix may hold spaces and commas
      {-1, "Macroblock-adaptive", 4},        // a whole text is a prefix of itself
      {-1, "Macroblock-adaptive!", CB_ERR},  // longer than any text
      {-1, "x", CB_ERR},
      {42, "mac", 4},  // a start out of range searches the whole list
      {-7, "mac", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " after " + std::to_string(c.startAfter));
    EXPECT_EQ(combo.FindString(c.startAfter, c.prefix), c.found);
  }
  EXPECT_EQ(combo.FindStringExact(-1, "LUMA ONLY"), 1);
  EXPECT_EQ(combo.FindStringExact(-1, "Luma"), CB_ERR);
  // SelectString selects what it finds and leaves the selection alone otherwise.
  EXPECT_EQ(combo.SelectString(0, "luma f"), 3);
  EXPECT_EQ(combo.GetCurSel(), 3);
  EXPECT_EQ(combo.SelectString(-1, "nothing"), CB_ERR);
  EXPECT_EQ(combo.GetCurSel(), 3);
  combo.ResetContent();
  EXPECT_EQ(combo.FindString(-1, ""), CB_ERR);
}

TEST_F(ComboBoxTest, KeepsItemDataAndAnswersCbErrOutOfRange) {
  // A list filled from code has no selection until one is made.
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
  EXPECT_EQ(combo.GetCount(), 5);
  const DWORD_PTR packed = 2 * 5000 + 3;
  EXPECT_EQ(combo.SetItemData(4, packed), CB_OKAY);
  EXPECT_EQ(combo.GetItemData(4), packed);
  EXPECT_EQ(combo.GetItemData(0), 0u);

  EXPECT_EQ(combo.GetItemData(-1), static_cast<DWORD_PTR>(CB_ERR));
  EXPECT_EQ(combo.GetItemData(5), static_cast<DWORD_PTR>(CB_ERR));
  EXPECT_EQ(combo.SetItemData(5, 1), CB_ERR);
  EXPECT_EQ(combo.GetLBTextLen(5), CB_ERR);
  char buffer[32] = "unchanged";
  EXPECT_EQ(combo.GetLBText(-1, buffer), CB_ERR);
  EXPECT_STREQ(buffer, "unchanged");
  EXPECT_EQ(combo.DeleteString(9), CB_ERR);
  EXPECT_EQ(combo.InsertString(7, "late"), CB_ERR);
  EXPECT_EQ(combo.AddString(nullptr), CB_ERR);

  EXPECT_EQ(combo.SetCurSel(2), 2);
  CString text;
  combo.GetLBText(2, text);
  EXPECT_EQ(text, "Luma, Simple Chroma");
  dialog.m_Combo.GetWindowText(text);
  EXPECT_EQ(text, "Luma, Simple Chroma");
  // An index out of range clears the selection.
  EXPECT_EQ(combo.SetCurSel(5), CB_ERR);
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);

  // Inserting keeps the selection on its entry; deleting the selected entry clears it.
  combo.SetCurSel(1);
  EXPECT_EQ(combo.InsertString(0, "First"), 0);
  EXPECT_EQ(combo.GetCurSel(), 2);
  EXPECT_EQ(combo.GetItemData(5), packed);  // the data moved with its entry
  EXPECT_EQ(combo.InsertString(-1, "Last"), 6);
  EXPECT_EQ(combo.DeleteString(2), 6);
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
}

TEST_F(ComboBoxTest, AnUnsortedListKeepsInsertionOrderAndASortedOneSorts) {
  combo.ResetContent();
  for (const char* mode : {"Quality", "Constrained", "Unconstrained"})
    combo.AddString(mode);
  CString text;
  combo.GetLBText(1, text);
  EXPECT_EQ(text, "Constrained");

  CComboBox sorted;
  ASSERT_TRUE(sorted.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT,
                            CRect(0, 0, 100, 100), &dialog, 400));
  for (const char* mode : {"Quality", "constrained", "Unconstrained", "Best"})
    sorted.AddString(mode);
  std::vector<std::string> order;
  for (int i = 0; i < sorted.GetCount(); ++i) {
    sorted.GetLBText(i, text);
    order.push_back(text.str());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Best", "constrained", "Quality", "Unconstrained"}));
}

}  // namespace

namespace {

QComboBox* QtCombo(const CComboBox& combo) {
  const mfcqt::Window* window = mfcqt::Window::FromHandle(combo.GetSafeHwnd());
  return window ? static_cast<QComboBox*>(window->Widget()) : nullptr;
}

}  // namespace

TEST_F(ComboBoxTest, ATextCutShortShowsWholeInATipAndTheOpenListFitsItsLongestEntry) {
  QComboBox* qt = QtCombo(combo);
  ASSERT_NE(qt, nullptr);
  const char* kLong = "MPEG Layer-3 VBR quality 90, 44 kHz, stereo 1-pass";
  combo.AddString(kLong);
  combo.SetCurSel(1);  // "Luma Only" fits the box
  EXPECT_TRUE(qt->toolTip().isEmpty());
  combo.SetCurSel(combo.FindStringExact(-1, kLong));
  EXPECT_EQ(qt->toolTip().toStdString(), kLong);
  EXPECT_GT(QFontMetrics(qt->font()).horizontalAdvance(kLong), qt->width());
  EXPECT_GE(qt->view()->minimumWidth(), QFontMetrics(qt->font()).horizontalAdvance(kLong));
}
