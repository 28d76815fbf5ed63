// CEdit: a one-line edit box. Changes of its text send EN_CHANGE to the parent, focus changes
// EN_SETFOCUS and EN_KILLFOCUS.
#pragma once

#include "platform/mfc/wnd.h"

class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
};
