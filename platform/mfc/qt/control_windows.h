// The controls: buttons, edit boxes, drop-down lists, labels and progress bars, each a window
// over a Qt widget that answers the Win32 messages of its class.
#pragma once

#include <QRect>
#include <QString>

#include "platform/mfc/qt/native_window.h"

namespace mfcqt {

// A control of a Win32 class ("BUTTON", "EDIT", "COMBOBOX", "STATIC", "msctls_progress32",
// letter case ignored) as a child of `parent`, at `rect` in pixels of the parent's client area;
// null for a class or style that the layer does not offer.
Window* CreateControl(Window* parent, const QString& className, const QString& text, DWORD style,
                      DWORD exStyle, const QRect& rect, int id);

}  // namespace mfcqt
