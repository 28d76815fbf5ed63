// CButton: push buttons (default, flat), auto check boxes and group boxes. A click sends
// BN_CLICKED to the parent; an auto check box has toggled itself by then.
#pragma once

#include "platform/mfc/wnd.h"

constexpr UINT BM_CLICK = 0x00F5;

class CButton : public CWnd {
 public:
  BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Any thread. BST_CHECKED or BST_UNCHECKED; 0 for a push button.
  int GetCheck() const;
  void SetCheck(int check);
};
