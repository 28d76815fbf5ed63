/*
 * Runs file dialogs and message boxes against a recorder that answers in place of a user. A test
 * first sets the answer in the recorder, then makes the MFC call, and at the end compares both the
 * result and the request the recorder kept. The filter parser is tested directly, without a
 * dialog.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/mfc/test_dialog.h"
#include "tests/support/dialog_seam_recorder.h"

namespace {

class SeamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dialog.Create(kTestTemplate)); }
  void TearDown() override { dialog.DestroyWindow(); }

  // Declared before the dialog, so it is constructed first and destroyed last.
  DialogSeamRecorder seam;
  TestDialog dialog;
};

TEST_F(SeamTest, AFileDialogAsksWithItsFiltersAndOptionsAndGivesTheAnswer) {
  seam.filePath = "/home/user/clips/movie.avs";
  CFileDialog open(TRUE, "avs", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                   "AVS Files (*.avs)|*.avs|All Files (*.*)|*.*||", &dialog);
  ASSERT_EQ(open.DoModal(), IDOK);
  EXPECT_EQ(open.GetPathName(), "/home/user/clips/movie.avs");
  EXPECT_EQ(open.GetFileName(), "movie.avs");
  EXPECT_EQ(open.GetFileExt(), "avs");
  EXPECT_EQ(open.GetFileTitle(), "movie");

  ASSERT_EQ(seam.files.size(), 1u);
  const FileDialogRequest& request = seam.files[0];
  EXPECT_TRUE(request.open);
  EXPECT_EQ(request.owner, dialog.m_hWnd.load());
  EXPECT_EQ(request.defaultExtension, "avs");
  EXPECT_EQ(request.fileName, "");
  EXPECT_EQ(request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  // Four fields make two pairs of description and patterns; the closing "||" adds no third entry.
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].description, "AVS Files (*.avs)");
  EXPECT_EQ(request.filters[0].patterns, "*.avs");
  EXPECT_EQ(request.filters[1].patterns, "*.*");

  // With no path to give, the recorder answers as a cancelled dialog does, and the path stays
  // empty.
  seam.filePath.reset();
  CFileDialog save(FALSE, "wmv", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                   "WMV Files (*.wmv)|*.wmv|All Files (*.*)|*.*||", &dialog);
  EXPECT_EQ(save.DoModal(), IDCANCEL);
  EXPECT_FALSE(seam.files.back().open);
  EXPECT_TRUE(save.GetPathName().IsEmpty());
}

TEST(FileFilter, ParsesDescriptionsAndPatternsInPairs) {
  struct Case {
    const char* filter;
    size_t count;
  };
  // The count is of complete pairs: a description with no patterns after it is dropped, and a
  // semicolon separates patterns within one entry.
  const Case cases[] = {
      {"AVS Files (*.avs)|*.avs|All Files (*.*)|*.*||", 2},
      {"Scripts|*.avs;*.avsi|", 1},
      {"Scripts|*.avs|Unpaired", 1},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter ? c.filter : "null");
    EXPECT_EQ(ParseFileFilter(c.filter).size(), c.count);
  }
  EXPECT_EQ(ParseFileFilter("Scripts|*.avs;*.avsi|")[0].patterns, "*.avs;*.avsi");
}

TEST_F(SeamTest, MessageBoxesAreRecordedWithTheCaptionTheyWouldShow) {
  EXPECT_EQ(MessageBox(nullptr, "FAILED(hr=0x80004005) in CoInitialize(NULL)\n", nullptr, MB_OK),
            IDOK);
  // Set only now, so the box above shows the answer given without a choice: IDOK.
  seam.boxAnswer = IDNO;
  EXPECT_EQ(dialog.MessageBox("Could not open input file!", nullptr, MB_YESNO | MB_ICONERROR),
            IDNO);
  AfxMessageBox("Cant get input stream info!", MB_OK | MB_ICONEXCLAMATION);

  ASSERT_EQ(seam.boxes.size(), 3u);
  // No owner and no caption: the system's default caption; the trailing newline is kept.
  EXPECT_EQ(seam.boxes[0].owner, nullptr);
  EXPECT_EQ(seam.boxes[0].caption, "Error");
  EXPECT_EQ(seam.boxes[0].text, "FAILED(hr=0x80004005) in CoInitialize(NULL)\n");
  // A box of a window has the application's name as caption.
  EXPECT_EQ(seam.boxes[1].owner, dialog.m_hWnd.load());
  EXPECT_EQ(seam.boxes[1].caption, "MFC Test");
  EXPECT_EQ(seam.boxes[1].type, MB_YESNO | MB_ICONERROR);
  EXPECT_EQ(seam.boxes[2].caption, "MFC Test");
}

TEST_F(SeamTest, AMessageBoxFromAWorkerIsShownByTheGuiThreadAndAnswersTheWorker) {
  seam.boxAnswer = IDCANCEL;
  // No box answers -1, so it marks that the worker is still waiting.
  std::atomic<int> answer{-1};
  std::thread worker(
      [&] { answer = MessageBox(nullptr, "from the worker\n", nullptr, MB_OKCANCEL); });
  // Events must be processed before the join: the box is shown by this thread, so joining first
  // would leave each thread waiting for the other.
  ASSERT_TRUE(PumpUntil([&] { return answer.load() != -1; }));
  worker.join();
  EXPECT_EQ(answer, IDCANCEL);
  ASSERT_EQ(seam.boxThreads.size(), 1u);
  EXPECT_EQ(seam.boxThreads[0], std::this_thread::get_id());
}

}  // namespace
