// Dialog templates as data: the window and its controls, positions and sizes in dialog units.
// Dialog units follow the dialog's font as on Windows: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height.
#pragma once

#include <vector>

#include "platform/mfc/styles.h"
#include "platform/mfc/user_types.h"

// The kinds of control a template holds, as the resource script statements name them. Each adds
// its own styles to the item's: every control is a visible child, push buttons, check boxes, edit
// boxes and lists stop the Tab key.
enum class ControlKind {
  PushButton,     // BS_PUSHBUTTON (BS_FLAT for a flat one)
  DefPushButton,  // BS_DEFPUSHBUTTON: pressed by Enter
  CheckBox,       // BS_AUTOCHECKBOX: toggles itself on a click
  GroupBox,       // BS_GROUPBOX: a frame with a caption, behind the other controls
  Edit,           // bordered, one line; ES_CENTER, ES_RIGHT, ES_AUTOHSCROLL, ES_READONLY
  ComboBox,       // CBS_DROPDOWNLIST, unsorted unless CBS_SORT; the height includes the open list
  Label,          // static text, word-wrapped; SS_RIGHT, SS_CENTER, SS_NOTIFY
  ProgressBar,    // range 0 to 100; WS_BORDER for a bordered one
};

struct DialogItem {
  int id;  // IDC_STATIC for labels and group boxes
  ControlKind kind;
  LPCTSTR caption;
  short x, y, cx, cy;
  DWORD style = 0;
  DWORD exStyle = 0;
};

struct DialogTemplate {
  UINT id;
  LPCTSTR title;
  WORD pointSize;
  LPCTSTR typeface;
  short cx, cy;
  // WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, DS_MODALFRAME...; without WS_THICKFRAME the window
  // keeps its size.
  DWORD style;
  DWORD exStyle;
  // In tab order.
  std::vector<DialogItem> items;
};

// Makes a template known by its identifier (a resource of the program); a later one with the same
// identifier replaces it.
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate);
// Null when no template has the identifier.
const DialogTemplate* FindDialogTemplate(UINT id);
