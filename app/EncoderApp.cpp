/*
 * Runs the encoder dialog modally; returning FALSE then ends the program.
 */
#include "app/EncoderApp.h"

#include "app/EncoderDlg.h"

BOOL CEncoderApp::InitInstance() {
  Enable3dControls();
  CEncoderDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}
