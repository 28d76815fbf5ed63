// CDialog: a dialog built from a template, modal (DoModal) or modeless (Create), with
// OnInitDialog, OnOK, OnCancel and EndDialog, and DDX_Control binding controls to members.
#pragma once

#include "platform/mfc/dialog_template.h"
#include "platform/mfc/wnd.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

// Binds `control` to the dialog's control `id` (the first with that identifier), once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Builds the window and its controls, runs OnInitDialog, shows the window and runs a nested
  // event loop until EndDialog; then destroys the window (DestroyWindow) and returns EndDialog's
  // result. A dialog ended in OnInitDialog is never shown. -1 when the window cannot be built.
  // Without a parent the application's main window owns the dialog and is disabled meanwhile.
  virtual INT_PTR DoModal();
  // A modeless dialog: built, initialised and shown; it lives until DestroyWindow.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  // Ends the modal loop with `result` (or, before it runs, keeps the dialog from showing). From
  // another thread it waits until the GUI thread has done it.
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  // Pixels of the dialog's client area for a rectangle in dialog units.
  void MapDialogRect(RECT* rect) const;

 protected:
  virtual void OnOK();
  virtual void OnCancel();

  DECLARE_MESSAGE_MAP()

 private:
  BOOL Build(UINT templateId, CWnd* parent);

  UINT templateId_;
  CWnd* parent_;
  int modalResult_ = -1;
  bool ended_ = false;
};
