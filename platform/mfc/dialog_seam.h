// The seam through which tests answer file dialogs and message boxes instead of showing them.
// Installed, it receives every request on the GUI thread; its answer is what the user did.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/file_dialog.h"
#include "platform/mfc/user_types.h"

struct FileDialogRequest {
  bool open;  // false: a save dialog
  HWND owner;
  std::string title;
  std::string defaultExtension;
  std::string fileName;
  std::string initialFolder;
  DWORD flags;
  std::vector<FileFilter> filters;
  DWORD filterIndex;
};

struct MessageBoxRequest {
  HWND owner;
  std::string text;
  std::string caption;  // as shown: the default caption filled in
  UINT type;
};

class DialogSeam {
 public:
  virtual ~DialogSeam() = default;
  // The full path chosen, or nothing for Cancel.
  virtual std::optional<std::string> AnswerFileDialog(const FileDialogRequest& request) = 0;
  // The button pressed: IDOK, IDCANCEL, IDYES...
  virtual int AnswerMessageBox(const MessageBoxRequest& request) = 0;
};

// Null shows real dialogs again. The seam must outlive its installation.
void SetDialogSeam(DialogSeam* seam);
