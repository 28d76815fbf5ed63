/*
 * Answers queries about the paths held by a drop handle, giving 0 for a null handle.
 */
#include "platform/mfc/drop_files.h"

#include "platform/mfc/qt/dropped_files.h"
#include "platform/mfc/qt/native_window.h"

UINT DragQueryFile(HDROP drop, UINT index, LPTSTR buffer, UINT size) {
  if (drop == nullptr)
    return 0;
  // Must come before the range check, which would reject this value as an index.
  if (index == 0xFFFFFFFF)
    return static_cast<UINT>(drop->paths.size());
  if (index >= drop->paths.size())
    return 0;
  const std::string& path = drop->paths[index];
  if (buffer == nullptr)
    return static_cast<UINT>(path.size());
  return static_cast<UINT>(
      mfcqt::CopyText(QByteArray::fromStdString(path), static_cast<size_t>(size), buffer));
}
