/*
 * Keeps the encoded bytes of each registered icon and turns them into a QIcon the first time
 * LoadIconResource asks for it. An HICON is the address of a cached QIcon, and IconOfHandle finds
 * the icon again by that address. One mutex guards both the bytes and the cache.
 */
#include "platform/mfc/icon_resources.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>

#include <map>
#include <memory>
#include <mutex>

#include "platform/mfc/qt/gui_thread.h"
#include "platform/mfc/qt/icon_object.h"

namespace {

struct IconTable {
  std::mutex mutex;
  std::map<UINT, QByteArray> images;
  // Loaded on the GUI thread, kept until the GUI ends.
  std::map<UINT, std::unique_ptr<QIcon>> loaded;
};

IconTable& Icons() {
  static IconTable table;
  return table;
}

}  // namespace

BOOL RegisterIconResource(UINT id, const BYTE* data, size_t size) {
  if (data == nullptr || size == 0)
    return FALSE;
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // Decoded here only as a test; the table keeps the encoded bytes.
  if (QImage::fromData(bytes).isNull())
    return FALSE;
  IconTable& table = Icons();
  std::lock_guard lock(table.mutex);
  table.images[id] = bytes;
  // Without this, LoadIconResource would go on returning the icon built from the former bytes.
  table.loaded.erase(id);
  return TRUE;
}

HICON LoadIconResource(UINT id) {
  if (!mfcqt::IsGuiThread())
    return nullptr;
  IconTable& table = Icons();
  std::lock_guard lock(table.mutex);
  if (auto it = table.loaded.find(id); it != table.loaded.end())
    return reinterpret_cast<HICON>(it->second.get());
  auto image = table.images.find(id);
  if (image == table.images.end())
    return nullptr;
  auto icon = std::make_unique<QIcon>(QPixmap::fromImage(QImage::fromData(image->second)));
  HICON handle = reinterpret_cast<HICON>(icon.get());
  table.loaded[id] = std::move(icon);
  return handle;
}

namespace mfcqt {

const QIcon* IconOfHandle(HICON handle) {
  IconTable& table = Icons();
  std::lock_guard lock(table.mutex);
  // The handle is compared but not read through, so null or an unknown value gives null.
  for (const auto& [id, icon] : table.loaded) {
    if (reinterpret_cast<HICON>(icon.get()) == handle)
      return icon.get();
  }
  return nullptr;
}

void ReleaseIcons() {
  IconTable& table = Icons();
  std::lock_guard lock(table.mutex);
  table.loaded.clear();
}

}  // namespace mfcqt
