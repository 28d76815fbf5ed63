// CProgressCtrl: a progress bar, range 0 to 100 until changed. All members work from any thread
// (PBM_SETPOS and PBM_SETRANGE through SendMessage).
#pragma once

#include "platform/mfc/wnd.h"

class CProgressCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange(short lower, short upper);
  void GetRange(int& lower, int& upper) const;
  // Clamped to the range; the previous position.
  int SetPos(int position);
  int GetPos() const;
};
