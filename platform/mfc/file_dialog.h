// CFileDialog: the open and save dialogs, with the class library's filter strings
// ("AVS Files (*.avs)|*.avs|All Files (*.*)|*.*||": description and patterns in turn, patterns
// separated by ';'), a default extension added to a name typed without one, and the OFN_ options.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/cstring.h"

class CWnd;

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAME {
  DWORD Flags;
  LPCTSTR lpstrTitle;       // null: "Open" or "Save As"
  LPCTSTR lpstrInitialDir;  // null: the current folder
  DWORD nFilterIndex;       // 1-based; 0 takes the first filter
};

struct FileFilter {
  std::string description;
  std::string patterns;  // "*.avs;*.avi"
};

// Pairs of description and patterns; an unpaired description at the end is dropped.
std::vector<FileFilter> ParseFileFilter(LPCTSTR filter);

class CFileDialog {
 public:
  explicit CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension = nullptr,
                       LPCTSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       LPCTSTR filter = nullptr, CWnd* parent = nullptr);
  virtual ~CFileDialog() = default;

  // GUI thread. IDOK with a chosen file, IDCANCEL otherwise.
  virtual INT_PTR DoModal();
  CString GetPathName() const { return path_; }
  CString GetFileName() const;
  // Without the dot; empty when the name has none.
  CString GetFileExt() const;
  CString GetFileTitle() const;

  OPENFILENAME m_ofn;

 private:
  bool open_;
  std::string defaultExtension_;
  std::string fileName_;
  std::vector<FileFilter> filters_;
  CWnd* parent_;
  CString path_;
};
