/*
 * Asks the user for a file to open or save. The constructor stores its arguments and parses the
 * filter text; DoModal gathers them with m_ofn into a request and hands it to the installed seam
 * or, without one, to a Qt dialog. Either answer is a full path or nothing, and only a non-empty
 * path is stored. The name, extension and title getters are cut from that stored path, so they
 * mean something only after DoModal has returned IDOK.
 */
#include "platform/mfc/file_dialog.h"

#include <QFileDialog>

#include <optional>

#include "platform/mfc/dialog_seam.h"
#include "platform/mfc/messages.h"
#include "platform/mfc/qt/gui_thread.h"
#include "platform/mfc/qt/native_window.h"
#include "platform/mfc/qt/seam_access.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"

namespace {

// Keeps empty parts and returns at least one: "a;;b" gives "a", "" and "b", and an empty text
// gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      return parts;
    start = end + 1;
  }
}

// "All Files (*.*)" with "*.*" becomes "All Files (*)": on Windows "*.*" takes every file, in Qt
// only names with a dot.
QString QtFilter(const FileFilter& filter) {
  QStringList patterns;
  for (const std::string& pattern : Split(filter.patterns, ';')) {
    const QString trimmed = QString::fromStdString(pattern).trimmed();
    if (!trimmed.isEmpty())
      patterns << (trimmed == "*.*" ? QStringLiteral("*") : trimmed);
  }
  QString description = QString::fromStdString(filter.description).trimmed();
  const QString shown = "(" + QString::fromStdString(filter.patterns) + ")";
  // Drops a pattern list the description already ends with, as it is added again in Qt's form with
  // spaces: "Text (*.txt;*.log)" becomes "Text (*.txt *.log)" rather than showing the patterns
  // twice.
  if (description.endsWith(shown))
    description = description.chopped(shown.size()).trimmed();
  return description + " (" + patterns.join(' ') + ")";
}

std::optional<std::string> ShowQtFileDialog(const FileDialogRequest& request) {
  mfcqt::Window* owner = mfcqt::Window::FromHandle(request.owner);
  QFileDialog dialog(
      owner ? owner->Widget() : nullptr,
      QString::fromStdString(request.title.empty() ? (request.open ? "Open" : "Save As")
                                                   : request.title),
      QString::fromStdString(request.initialFolder));
  dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(request.open && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                         : QFileDialog::AnyFile);
  // The Qt option is the negative of the flag: the overwrite question appears only for a save
  // dialog with OFN_OVERWRITEPROMPT.
  dialog.setOption(QFileDialog::DontConfirmOverwrite,
                   request.open || !(request.flags & OFN_OVERWRITEPROMPT));
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  QStringList filters;
  for (const FileFilter& filter : request.filters)
    filters << QtFilter(filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // Filter indexes count from 1, and 0 is taken as the first. An index beyond the list selects
    // nothing, which leaves Qt's own choice in place.
    const DWORD index = request.filterIndex == 0 ? 1 : request.filterIndex;
    if (index <= static_cast<DWORD>(filters.size()))
      dialog.selectNameFilter(filters[static_cast<qsizetype>(index) - 1]);
  }
  if (!request.fileName.empty())
    dialog.selectFile(QString::fromStdString(request.fileName));
  mfcqt::CallbackScope scope;
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

// Splits at '/' only, the separator Qt uses in paths on every platform.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(LPCTSTR filter) {
  std::vector<FileFilter> filters;
  if (filter == nullptr)
    return filters;
  const std::vector<std::string> parts = Split(filter, '|');
  // Descriptions and patterns alternate. "Text|*.txt|All|*.*||" splits into six parts: two pairs
  // are stored and the empty fifth part ends the list. A last description without patterns is
  // dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty())
      break;
    filters.push_back({parts[i], parts[i + 1]});
  }
  return filters;
}

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension, LPCTSTR fileName,
                         DWORD flags, LPCTSTR filter, CWnd* parent)
    : m_ofn{flags, nullptr, nullptr, 1},
      open_(openFileDialog),
      defaultExtension_(defaultExtension ? defaultExtension : ""),
      fileName_(fileName ? fileName : ""),
      filters_(ParseFileFilter(filter)),
      parent_(parent) {}

// The title, folder, flags and filter index are read from m_ofn here, so a caller can still change
// them after construction. The strings it points to must live until this call.
INT_PTR CFileDialog::DoModal() {
  if (!mfcqt::IsGuiThread())
    return IDCANCEL;
  // Without a parent the application's main window is the owner; if there is none either, the
  // request carries a null handle.
  CWnd* owner = parent_ ? parent_ : AfxGetMainWnd();
  const FileDialogRequest request{open_,
                                  owner ? owner->m_hWnd.load() : nullptr,
                                  m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "",
                                  defaultExtension_,
                                  fileName_,
                                  m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "",
                                  m_ofn.Flags,
                                  filters_,
                                  m_ofn.nFilterIndex};
  DialogSeam* seam = mfcqt::InstalledSeam();
  const std::optional<std::string> chosen =
      seam ? seam->AnswerFileDialog(request) : ShowQtFileDialog(request);
  // An empty path counts as Cancel, and path_ keeps whatever an earlier run stored.
  if (!chosen || chosen->empty())
    return IDCANCEL;
  path_ = *chosen;
  return IDOK;
}

CString CFileDialog::GetFileName() const {
  return CString(FileNameOf(path_.str()));
}

CString CFileDialog::GetFileExt() const {
  const std::string name = FileNameOf(path_.str());
  // Searched in the name alone, so a dot in a folder does not count: "/data.v2/readme" has no
  // extension.
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? CString() : CString(name.substr(dot + 1));
}

CString CFileDialog::GetFileTitle() const {
  const std::string name = FileNameOf(path_.str());
  // Only the last extension goes: "a.tar.gz" gives "a.tar". Without a dot the search yields npos,
  // and substr then keeps the whole name.
  return CString(name.substr(0, name.find_last_of('.')));
}
