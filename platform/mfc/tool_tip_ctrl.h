// CToolTipCtrl: tips for the controls of a dialog. The dialog's PreTranslateMessage relays mouse
// messages with RelayEvent; a tip shows after the pointer rests on a tool for the initial delay
// and goes after the auto-pop delay, a click, or when the pointer leaves the tool. With a maximum
// width set, "\n" breaks lines and longer lines wrap at spaces; without one a tip is one line.
#pragma once

#include "platform/mfc/wnd.h"

class CToolTipCtrl : public CWnd {
 public:
  BOOL Create(CWnd* parent, DWORD style = 0);
  // The tool is the whole window `tool`; a second call for the same window replaces its text.
  BOOL AddTool(CWnd* tool, LPCTSTR text, const RECT* rect = nullptr, UINT_PTR toolId = 0);
  void DelTool(CWnd* tool, UINT_PTR toolId = 0);
  void UpdateTipText(LPCTSTR text, CWnd* tool, UINT_PTR toolId = 0);
  void GetText(CString& text, CWnd* tool, UINT_PTR toolId = 0) const;
  int GetToolCount() const;
  // TTDT_INITIAL, TTDT_AUTOPOP or TTDT_RESHOW, in milliseconds; TTDT_AUTOMATIC sets all three
  // from `time` as Windows does (initial = time, auto-pop = 10 × time, reshow = time ÷ 5).
  void SetDelayTime(DWORD duration, int time);
  int GetDelayTime(DWORD duration) const;
  // In pixels; -1 for none. The previous width.
  int SetMaxTipWidth(int width);
  int GetMaxTipWidth() const;
  void Activate(BOOL activate);
  void RelayEvent(MSG* msg);
};
