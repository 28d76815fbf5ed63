// A seam for dialog tests: answers file dialogs with a prepared path (or Cancel) and message boxes
// with a prepared button, records every request, and is installed for its lifetime. Header only;
// the test links vantrel_mfc.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/dialog_seam.h"
#include "platform/mfc/messages.h"

class DialogSeamRecorder : public DialogSeam {
 public:
  DialogSeamRecorder() { SetDialogSeam(this); }
  ~DialogSeamRecorder() override { SetDialogSeam(nullptr); }
  DialogSeamRecorder(const DialogSeamRecorder&) = delete;
  DialogSeamRecorder& operator=(const DialogSeamRecorder&) = delete;

  std::optional<std::string> AnswerFileDialog(const FileDialogRequest& request) override {
    std::lock_guard lock(mutex);
    files.push_back(request);
    return filePath;
  }
  int AnswerMessageBox(const MessageBoxRequest& request) override {
    std::lock_guard lock(mutex);
    boxes.push_back(request);
    boxThreads.push_back(std::this_thread::get_id());
    return boxAnswer;
  }

  std::mutex mutex;
  // The next answers: the path chosen (nothing for Cancel) and the button pressed.
  std::optional<std::string> filePath;
  int boxAnswer = IDOK;
  std::vector<FileDialogRequest> files;
  std::vector<MessageBoxRequest> boxes;
  std::vector<std::thread::id> boxThreads;
};
