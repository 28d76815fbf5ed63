// The main window, open without a modal loop, for the window tests: a registry file and a dialog
// seam of its own, and helpers that act as the user does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/EncoderDlg.h"
#include "app/resource.h"
#include "tests/support/recording_dialog_seam.h"
#include "tests/support/scoped_registry.h"

class QWidget;

QWidget* WidgetOf(const CWnd& window);
// Runs the GUI's events until `done` holds or the time is up; whether it held.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Click(int id);
  // A choice in a drop-down list, with the notification the user's choice sends.
  void Choose(int id, int index);
  std::string Text(int id) const;
  bool Enabled(int id) const;

  ScopedRegistry registry;
  RecordingDialogSeam seam;
  CEncoderDlg dialog;
};
