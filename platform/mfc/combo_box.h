// CComboBox: a drop-down list (CBS_DROPDOWNLIST), unsorted unless CBS_SORT. Entries carry item
// data. A choice by the user sends CBN_SELCHANGE to the parent; selecting from code does not. A
// new list has no selection. All members work from any thread.
#pragma once

#include "platform/mfc/wnd.h"

class CComboBox : public CWnd {
 public:
  // The rectangle's height includes the open list.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  int GetCount() const;
  // CB_ERR when nothing is selected.
  int GetCurSel() const;
  // CB_ERR (and no selection) for -1 or an index out of range.
  int SetCurSel(int index);
  // The new entry's index (in sorted order with CBS_SORT); CB_ERR for a null text.
  int AddString(LPCTSTR text);
  // At `index` (-1: at the end), never sorted; CB_ERR for an index beyond the end.
  int InsertString(int index, LPCTSTR text);
  // The number of entries left; CB_ERR for an index out of range.
  int DeleteString(UINT index);
  void ResetContent();
  // CB_ERR for an index out of range.
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  int GetLBTextLen(int index) const;
  // The length; CB_ERR (and the text unchanged) for an index out of range. The buffer must hold
  // GetLBTextLen + 1 characters.
  int GetLBText(int index, LPTSTR buffer) const;
  void GetLBText(int index, CString& text) const;
  // The first entry after `startAfter` (-1: from the top), wrapping round to it, whose text
  // begins with `prefix`, letter case ignored; CB_ERR when none does.
  int FindString(int startAfter, LPCTSTR prefix) const;
  // Likewise for the whole text.
  int FindStringExact(int startAfter, LPCTSTR text) const;
  // Selects what FindString finds; CB_ERR (and the selection unchanged) when nothing is found.
  int SelectString(int startAfter, LPCTSTR prefix);
};
