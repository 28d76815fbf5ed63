// Device contexts: CPaintDC paints on a dialog while it handles WM_PAINT (OnPaint); outside of
// that it paints nothing. System metrics of the icons drawn with it.
#pragma once

#include <memory>

#include "platform/mfc/user_types.h"

class CWnd;
struct HDC__;
using HDC = HDC__*;

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;

// 32 for the icon sizes, 0 for metrics the layer does not know.
int GetSystemMetrics(int index);

class CDC {
 public:
  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  // At its large size, SM_CXICON by SM_CYICON; FALSE without a painting context or icon.
  BOOL DrawIcon(int x, int y, HICON icon);
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;

  struct Painter;

 private:
  std::unique_ptr<Painter> painter_;
};
