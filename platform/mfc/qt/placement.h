// Where a box of the dialog layer goes: centred on the window it belongs to when that window is
// on the screen, else centred on the screen.
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace mfcqt {

QPoint CentredPlace(const QWidget* owner, QSize size);

}  // namespace mfcqt
