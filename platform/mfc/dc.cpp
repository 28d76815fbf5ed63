/*
 * Draws icons with a QPainter that is hidden behind the HDC type. CPaintDC opens the painter only
 * on the GUI thread and while its window is painting, and stores the painter's address in m_hDC.
 * DrawIcon casts it back; in every other case the handle stays null and DrawIcon returns FALSE.
 */
#include "platform/mfc/dc.h"

#include <QPainter>

#include "platform/mfc/qt/gui_thread.h"
#include "platform/mfc/qt/icon_object.h"
#include "platform/mfc/qt/native_window.h"
#include "platform/mfc/wnd.h"

struct CPaintDC::Painter {
  explicit Painter(QWidget* widget) : painter(widget) {}
  QPainter painter;
};

namespace {

constexpr int kIconSize = 32;

QPainter* PainterOf(HDC dc) {
  return reinterpret_cast<QPainter*>(dc);
}

}  // namespace

int GetSystemMetrics(int index) {
  return index == SM_CXICON || index == SM_CYICON ? kIconSize : 0;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  const QIcon* image = mfcqt::IconOfHandle(icon);
  if (m_hDC == nullptr || image == nullptr)
    return FALSE;
  PainterOf(m_hDC)->drawPixmap(x, y, image->pixmap(kIconSize, kIconSize));
  return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) {
  if (wnd == nullptr || !mfcqt::IsGuiThread())
    return;
  mfcqt::Window* window = mfcqt::Window::FromHandle(wnd->m_hWnd);
  if (window != nullptr && window->Painting() && window->Widget() != nullptr) {
    painter_ = std::make_unique<Painter>(window->Widget());
    // The handle only borrows the painter, so it must not be used after this CPaintDC is gone.
    m_hDC = reinterpret_cast<HDC>(&painter_->painter);
  }
}

// Defined here because unique_ptr needs the complete Painter type to delete it.
CPaintDC::~CPaintDC() = default;
