// The font behind a CFont and its HFONT, and the fonts of dialog templates.
#pragma once

#include <QFont>

#include "platform/mfc/font.h"

struct CFont::Impl {
  QFont font;
};

namespace mfcqt {

// A font of `points` points of `face`, or of an installed face of the same widths, its height
// rounded to whole pixels.
QFont MakeFont(const QString& face, double points);
// Null for a handle that is no live font.
const QFont* FontOfHandle(HFONT handle);

}  // namespace mfcqt
