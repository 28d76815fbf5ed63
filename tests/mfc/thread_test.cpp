/*
 * Drives a dialog's windows from threads other than the GUI thread, both while the event loop runs
 * and after the windows have been destroyed. A send to a live window is answered only once the GUI
 * thread processes events, so the tests sit in DoModal or call PumpUntil before they join such a
 * thread. Results that are not atomic are read after the join, which makes the worker's writes
 * visible.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>

#include "tests/mfc/test_dialog.h"

namespace {

TEST(WorkerThread, MovesTheBarAndChangesACaptionWhileTheGuiThreadRunsItsLoop) {
  TestDialog dialog;
  std::atomic<bool> done{false};
  std::vector<LRESULT> previous;
  std::thread worker;
  // Runs from OnInitDialog after the base class call, when the control members already have
  // windows for the worker to use.
  dialog.onInit = [&] {
    // The worker gets the dialog object, as the encode worker does.
    worker = std::thread([&dialog, &done, &previous] {
      dialog.m_Browse.SetWindowText("Stop");
      const HWND bar = dialog.m_Progress.m_hWnd;
      // Eleven sends, 0 to 100 in steps of ten; each one waits for its answer.
      for (int pos = 0; pos <= 100; pos += 10)
        previous.push_back(SendMessage(bar, PBM_SETPOS, static_cast<WPARAM>(pos), 0));
      dialog.m_Combo.AddString("from the worker");
      done = true;
      dialog.PostMessage(kAppMessage, 7);
    });
    return TRUE;
  };
  int position = -1;
  CString caption;
  dialog.onApp = [&](WPARAM wParam, LPARAM) {
    // The last message of the worker arrives after all of its others.
    position = dialog.m_Progress.GetPos();
    dialog.m_Browse.GetWindowText(caption);
    dialog.EndDialog(IDOK);
    return static_cast<LRESULT>(wParam);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // `previous` is a plain vector, so it may be read only after this join.
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(position, 100);
  EXPECT_EQ(caption, "Stop");
  EXPECT_EQ(dialog.appThread, std::this_thread::get_id());
  ASSERT_EQ(previous.size(), 11u);
  // Every send answers the position before it: previous[1] is 0 and previous[10] is 90. The first
  // answer is not compared.
  for (size_t i = 1; i < previous.size(); ++i)
    EXPECT_EQ(previous[i], static_cast<LRESULT>((i - 1) * 10));
}

TEST(WorkerThread, MessagesToADestroyedDialogAnswerZeroAndTouchNothing) {
  TestDialog dialog;
  ASSERT_TRUE(dialog.Create(kTestTemplate));
  const HWND bar = dialog.m_Progress.m_hWnd;
  const HWND window = dialog.m_hWnd;
  dialog.m_Progress.SetRange(0, 200);
  int lower = -1, upper = -1;
  dialog.m_Progress.GetRange(lower, upper);
  EXPECT_EQ(upper, 200);
  EXPECT_EQ(dialog.m_Progress.SetPos(250), 0);
  EXPECT_EQ(dialog.m_Progress.GetPos(), 200);  // clamped to the range

  // A message queued while the window still exists, delivered after it is gone.
  std::atomic<bool> sent{false};
  LRESULT queued = -1;
  std::thread early([&] {
    queued = SendMessage(bar, PBM_SETPOS, 50, 0);
    sent = true;
  });
  // Not pumping meanwhile, so the message waits in the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Destroys the bar while the send is still unanswered; pumping must then release the sender with
  // 0, or the join below would hang.
  dialog.DestroyWindow();
  ASSERT_TRUE(PumpUntil([&] { return sent.load(); }));
  early.join();
  EXPECT_EQ(queued, 0);

  EXPECT_EQ(dialog.m_Progress.m_hWnd.load(), nullptr);
  EXPECT_FALSE(IsWindow(bar));
  LRESULT late = -1;
  std::thread after(
      [&] { late = SendMessage(bar, PBM_SETPOS, 10, 0) + SendMessage(window, WM_SETTEXT, 0, 0); });
  // No pumping here: sends to handles that are gone have to return by themselves.
  after.join();
  EXPECT_EQ(late, 0);
  EXPECT_EQ(dialog.m_Progress.SetPos(10), 0);
  dialog.m_Browse.SetWindowText("Encode");
  EXPECT_FALSE(dialog.m_Browse.PostMessage(BM_CLICK));
}

TEST(WorkerThread, APostedMessageToAWindowDestroyedMeanwhileIsDropped) {
  TestDialog dialog;
  ASSERT_TRUE(dialog.Create(kTestTemplate));
  std::thread worker([&dialog] { EXPECT_TRUE(dialog.PostMessage(kAppMessage)); });
  // Joining first guarantees that the message was posted while the window still existed.
  worker.join();
  dialog.DestroyWindow();
  QCoreApplication::processEvents();
  EXPECT_EQ(Count(dialog.calls, "app"), 0);
}

TEST(WorkerThread, AWorkerMayEndTheDialogItWasGiven) {
  TestDialog dialog;
  std::thread worker;
  dialog.onInit = [&] {
    // May run before the modal loop has started; DoModal must return IDCANCEL in either case.
    worker = std::thread([&dialog] { dialog.EndDialog(IDCANCEL); });
    return TRUE;
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  worker.join();
}

}  // namespace
