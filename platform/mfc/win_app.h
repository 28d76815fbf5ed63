// CWinApp: the one application object, and the start and end of the GUI. AfxWinMain runs the
// program: AfxWinInit, InitInstance, Run when InitInstance returns TRUE, ExitInstance, AfxWinTerm.
#pragma once

#include <string>

#include "platform/mfc/cmd_target.h"

class CWnd;

class CWinApp : public CCmdTarget {
 public:
  // Without a name the program's file name (without folder and extension) is the name.
  explicit CWinApp(LPCTSTR appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  // The event loop, until the GUI is asked to quit; the exit code.
  virtual int Run();
  virtual int ExitInstance();
  // Null when the icon was not registered.
  HICON LoadIcon(UINT id) const;
  // Controls always have the three-dimensional look here.
  BOOL Enable3dControls() { return TRUE; }

  CWnd* m_pMainWnd = nullptr;
  LPCTSTR m_pszAppName;

 private:
  std::string appName_;
};

CWinApp* AfxGetApp();
// The application's main window, null when none.
CWnd* AfxGetMainWnd();
LPCTSTR AfxGetAppName();

// Starts the GUI on the calling thread, which becomes the GUI thread; TRUE when it runs (also
// when it already did).
BOOL AfxWinInit(int argc, char** argv);
// Ends the GUI: windows still open are destroyed, messages from other threads answer 0.
void AfxWinTerm();
int AfxWinMain(int argc, char** argv);
