/*
 * Runs real threads through the Win32 calls: start, wait, exit code and close. The first test
 * follows one handle to its end, and the second shows that the handle's life and the thread's are
 * separate.
 */
#include "platform/win32/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32/hresult.h"
#include "platform/win32/last_error.h"

TEST(CreateThread, RunsTheRoutineWithItsParameterAndKeepsTheExitCode) {
  std::atomic<int> value{0};
  DWORD id = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        static_cast<std::atomic<int>*>(p)->store(7);
        return 3;
      },
      &value, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(value, 7);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(CloseHandle(thread));
  // The first close used the handle up, so a second must fail and say why.
  EXPECT_FALSE(CloseHandle(thread));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CreateThread, ClosedHandleLetsTheThreadRunOn) {
  // Static, because a lambda passed as a plain function pointer cannot capture locals.
  static std::atomic<bool> release{false};
  static std::atomic<bool> finished{false};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        while (!release)
          std::this_thread::yield();
        finished = true;
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  // Released only after the close, so the routine cannot have finished before then.
  release = true;
  while (!finished)
    std::this_thread::yield();
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}
