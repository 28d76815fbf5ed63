// The Create members of the control classes and the members that are control messages.
#include "platform/mfc/button.h"
#include "platform/mfc/combo_box.h"
#include "platform/mfc/edit.h"
#include "platform/mfc/progress_ctrl.h"
#include "platform/mfc/static_ctrl.h"

#include <vector>

// The window class name decides which control is built. The caption becomes the window text, and
// the leading 0 means no extended style.
BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "BUTTON", caption, style, rect, parent, id);
}

int CButton::GetCheck() const {
  return static_cast<int>(SendMessage(BM_GETCHECK));
}

void CButton::SetCheck(int check) {
  SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "EDIT", "", style, rect, parent, id);
}

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "STATIC", text, style, rect, parent, id);
}

namespace {

// Widens with the sign, so -1 arrives as a WPARAM with all bits set and reads as -1 again when
// cast back. The members for which -1 means "none", "at the end" or "from the top" depend on this.
WPARAM IndexParam(int index) {
  return static_cast<WPARAM>(static_cast<INT_PTR>(index));
}

}  // namespace

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "COMBOBOX", "", style, rect, parent, id);
}

int CComboBox::GetCount() const {
  return static_cast<int>(SendMessage(CB_GETCOUNT));
}

int CComboBox::GetCurSel() const {
  return static_cast<int>(SendMessage(CB_GETCURSEL));
}

// Passing -1 to clear the selection also yields CB_ERR, so that result is no failure for a caller
// who meant to clear.
int CComboBox::SetCurSel(int index) {
  return static_cast<int>(SendMessage(CB_SETCURSEL, IndexParam(index)));
}

// The pointer itself travels in the LPARAM. SendMessage returns after the message is handled, so
// the text only has to live for this call.
int CComboBox::AddString(LPCTSTR text) {
  return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::InsertString(int index, LPCTSTR text) {
  return static_cast<int>(
      SendMessage(CB_INSERTSTRING, IndexParam(index), reinterpret_cast<LPARAM>(text)));
}

// The index is unsigned and goes in without IndexParam, as -1 has no special meaning here.
int CComboBox::DeleteString(UINT index) {
  return static_cast<int>(SendMessage(CB_DELETESTRING, index));
}

void CComboBox::ResetContent() {
  SendMessage(CB_RESETCONTENT);
}

// A failure comes back as CB_ERR widened to all bits set, so an entry whose data is that same
// value cannot be told from a bad index.
DWORD_PTR CComboBox::GetItemData(int index) const {
  return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, IndexParam(index)));
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
  return static_cast<int>(
      SendMessage(CB_SETITEMDATA, IndexParam(index), static_cast<LPARAM>(data)));
}

int CComboBox::GetLBTextLen(int index) const {
  return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, IndexParam(index)));
}

int CComboBox::GetLBText(int index, LPTSTR buffer) const {
  return static_cast<int>(
      SendMessage(CB_GETLBTEXT, IndexParam(index), reinterpret_cast<LPARAM>(buffer)));
}

// Asks for the length, then lets the buffer overload write straight into the string's storage. On
// failure the text ends up empty, whereas the buffer overload leaves its buffer alone.
void CComboBox::GetLBText(int index, CString& text) const {
  const int length = GetLBTextLen(index);
  if (length < 0) {
    text.Empty();
    return;
  }
  // GetBuffer(length) leaves room for the terminator too, which makes up the GetLBTextLen + 1
  // characters needed.
  const int copied = GetLBText(index, text.GetBuffer(length));
  // A negative count must not reach ReleaseBuffer, which would then measure up to the first NUL
  // and could keep old text; 0 empties the string instead.
  text.ReleaseBuffer(copied < 0 ? 0 : copied);
}

// With the entries COM1, COM10 and COM2, searching "com1" after -1 gives 0, after 0 gives 1, and
// after 1 wraps round to 0. A loop over the matches must therefore stop once the index no longer
// grows.
int CComboBox::FindString(int startAfter, LPCTSTR prefix) const {
  return static_cast<int>(
      SendMessage(CB_FINDSTRING, IndexParam(startAfter), reinterpret_cast<LPARAM>(prefix)));
}

int CComboBox::FindStringExact(int startAfter, LPCTSTR text) const {
  return static_cast<int>(
      SendMessage(CB_FINDSTRINGEXACT, IndexParam(startAfter), reinterpret_cast<LPARAM>(text)));
}

int CComboBox::SelectString(int startAfter, LPCTSTR prefix) {
  return static_cast<int>(
      SendMessage(CB_SELECTSTRING, IndexParam(startAfter), reinterpret_cast<LPARAM>(prefix)));
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "msctls_progress32", "", style, rect, parent, id);
}

void CProgressCtrl::SetRange(short lower, short upper) {
  // Both limits share one LPARAM, the lower in the low word and the upper in the high word: 0 and
  // 100 give 0x00640000. Each limit thus has 16 bits.
  SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  // The WPARAM selects the limit: TRUE asks for the lower one, FALSE for the upper.
  lower = static_cast<int>(SendMessage(PBM_GETRANGE, TRUE));
  upper = static_cast<int>(SendMessage(PBM_GETRANGE, FALSE));
}

int CProgressCtrl::SetPos(int position) {
  return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position)));
}

int CProgressCtrl::GetPos() const {
  return static_cast<int>(SendMessage(PBM_GETPOS));
}
