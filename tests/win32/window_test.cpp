/*
 * Checks that a message sent from any thread is handled on the thread that owns the window, with
 * the sender blocked until the result is back. The owner has to pump its MessageQueue for that, so
 * the first test sends from a worker while the main thread pumps. The second covers sends that
 * reach no handler and must answer 0.
 */
#include "platform/win32/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// A test window: records what it is sent and on which thread.
class RecordingWindow : public WindowProcedure {
 public:
  struct Message {
    UINT message;
    WPARAM wParam;
    std::thread::id thread;
  };
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM) override {
    received.push_back({message, wParam, std::this_thread::get_id()});
    // One more than wParam, so even position 0 answers 1 and differs from the 0 of an undelivered
    // message.
    return static_cast<LRESULT>(wParam) + 1;
  }
  std::vector<Message> received;
};

}  // namespace

TEST(SendMessage, RunsTheHandlerOnTheOwnerThreadAndWaitsForItsResult) {
  auto queue = std::make_shared<MessageQueue>();
  RecordingWindow window;
  HWND hwnd = CreateWindowHandle(&window, queue);
  ASSERT_NE(hwnd, nullptr);

  std::atomic<int> answered{0};
  std::vector<LRESULT> results(10);
  std::thread worker([&] {
    for (int i = 0; i < 10; ++i) {
      results[i] = SendMessage(hwnd, PBM_SETPOS, static_cast<WPARAM>(i * 10), 0);
      // Counted after the result is stored, so once the pump sees 10, all the results are in
      // place.
      ++answered;
    }
  });
  // Pumping here is what lets each send return; joining first would leave both threads waiting for
  // each other.
  EXPECT_TRUE(queue->PumpUntil([&] { return answered == 10; }, std::chrono::seconds(10)));
  worker.join();

  ASSERT_EQ(window.received.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(window.received[i].message, PBM_SETPOS);
    EXPECT_EQ(window.received[i].wParam, static_cast<WPARAM>(i * 10));
    EXPECT_EQ(window.received[i].thread, std::this_thread::get_id());
    EXPECT_EQ(results[i], i * 10 + 1);
  }
  // From the owner thread itself the handler runs at once.
  EXPECT_EQ(SendMessage(hwnd, WM_SETTEXT, 4, 0), 5);
  DestroyWindowHandle(hwnd);
}

TEST(SendMessage, IgnoresNullAndDestroyedWindowsAndDroppedWork) {
  EXPECT_EQ(SendMessage(nullptr, PBM_SETPOS, 1, 0), 0);

  auto queue = std::make_shared<MessageQueue>();
  RecordingWindow window;
  HWND hwnd = CreateWindowHandle(&window, queue);
  DestroyWindowHandle(hwnd);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(SendMessage(hwnd, PBM_SETPOS, 1, 0), 0);

  // A window whose owner takes no more work answers 0 instead of keeping its sender waiting.
  HWND live = CreateWindowHandle(&window, queue);
  queue->Close();
  // Starts at -1 so that the 0 expected below can only come from SendMessage.
  LRESULT result = -1;
  std::thread sender([&] { result = SendMessage(live, PBM_SETPOS, 1, 0); });
  sender.join();
  EXPECT_TRUE(window.received.empty());
  EXPECT_EQ(result, 0);
  DestroyWindowHandle(live);
}
