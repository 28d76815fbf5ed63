// A dialog seam for window tests: records every message box (answered with OK) and answers file
// dialogs from a queue of prepared answers (Cancel when the queue is empty). Installed while the
// object lives. Header only: the test programs that use it link the dialog layer.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/dialog_seam.h"
#include "platform/mfc/messages.h"

class RecordingDialogSeam : public DialogSeam {
 public:
  RecordingDialogSeam() { SetDialogSeam(this); }
  ~RecordingDialogSeam() override { SetDialogSeam(nullptr); }
  RecordingDialogSeam(const RecordingDialogSeam&) = delete;
  RecordingDialogSeam& operator=(const RecordingDialogSeam&) = delete;

  std::optional<std::string> AnswerFileDialog(const FileDialogRequest& request) override {
    fileDialogs.push_back(request);
    if (fileAnswers.empty())
      return std::nullopt;
    std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
  int AnswerMessageBox(const MessageBoxRequest& request) override {
    messageBoxes.push_back(request);
    return IDOK;
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : messageBoxes)
      texts.push_back(box.text);
    return texts;
  }

  std::deque<std::optional<std::string>> fileAnswers;
  std::vector<FileDialogRequest> fileDialogs;
  std::vector<MessageBoxRequest> messageBoxes;
};
