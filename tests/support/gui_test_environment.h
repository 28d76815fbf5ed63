// The dialog layer for a test program's whole run: started before the first test, ended after
// the last.
#pragma once

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include "platform/mfc/afxwin.h"

class GuiTestEnvironment : public ::testing::Environment {
 public:
  explicit GuiTestEnvironment(char* programName) : name_(programName) {}

  void SetUp() override {
    char* argv[] = {name_, nullptr};
    ASSERT_TRUE(AfxWinInit(1, argv));
  }
  // Painting large areas runs on Qt's global thread pool, whose threads Qt detaches: they are
  // ended here and given a moment to finish exiting, or one may still be exiting when the
  // program ends and its thread data is reported as leaked.
  void TearDown() override {
    QThreadPool::globalInstance()->waitForDone();
    AfxWinTerm();
    QThread::msleep(100);
  }

 private:
  char* name_;
};
