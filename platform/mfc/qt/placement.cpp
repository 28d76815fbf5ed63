/*
 * Takes the owner's top-level window with its frame, not the owner itself, and subtracts half the
 * size from the centre to get the top-left corner.
 */
#include "platform/mfc/qt/placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace mfcqt {

QPoint CentredPlace(const QWidget* owner, QSize size) {
  QRect area;
  if (owner != nullptr && owner->window()->isVisible()) {
    area = owner->window()->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  return area.center() - QPoint(size.width() / 2, size.height() / 2);
}

}  // namespace mfcqt
