#include "platform/mfc/font.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "platform/mfc/qt/font_object.h"

namespace {

// The live fonts, so that a handle of a deleted font is refused rather than read.
std::mutex fonts_mutex;
std::set<const CFont::Impl*>& LiveFonts() {
  static std::set<const CFont::Impl*> fonts;
  return fonts;
}

}  // namespace

namespace mfcqt {

QFont MakeFont(const QString& face, double points) {
  QFont font(face);
  // As Windows does, the em height is a whole number of pixels: 8 points are 11 pixels at 96
  // dots per inch, which the dialog layouts of that platform were made for.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  font.setPixelSize(
      std::max(1, static_cast<int>(std::lround((points > 0 ? points : 8.0) * dpi / 72.0))));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

const QFont* FontOfHandle(HFONT handle) {
  const auto* impl = reinterpret_cast<const CFont::Impl*>(handle);
  std::lock_guard lock(fonts_mutex);
  return LiveFonts().count(impl) ? &impl->font : nullptr;
}

}  // namespace mfcqt

CFont::CFont() = default;

CFont::~CFont() {
  DeleteObject();
}

BOOL CFont::CreatePointFont(int pointSize, LPCTSTR faceName, CDC*) {
  if (impl_ || faceName == nullptr || pointSize <= 0)
    return FALSE;
  impl_ =
      std::make_unique<Impl>(Impl{mfcqt::MakeFont(QString::fromUtf8(faceName), pointSize / 10.0)});
  std::lock_guard lock(fonts_mutex);
  LiveFonts().insert(impl_.get());
  return TRUE;
}

BOOL CFont::DeleteObject() {
  if (!impl_)
    return FALSE;
  {
    std::lock_guard lock(fonts_mutex);
    LiveFonts().erase(impl_.get());
  }
  impl_.reset();
  return TRUE;
}

HFONT CFont::GetSafeHandle() const {
  return reinterpret_cast<HFONT>(impl_.get());
}
