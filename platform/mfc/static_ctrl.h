// CStatic: a label. Without SS_NOTIFY the pointer passes through it to the window below, as on
// Windows, so a tooltip registered for it needs that style.
#pragma once

#include "platform/mfc/wnd.h"

class CStatic : public CWnd {
 public:
  BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};
