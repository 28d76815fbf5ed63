/*
 * Keeps the pointer to the application object and runs the program around it. The object registers
 * itself when constructed, so it has to exist before AfxWinMain asks for it.
 */
#include "platform/mfc/win_app.h"

#include <QApplication>

#include <unistd.h>

#include <climits>

#include "platform/mfc/icon_resources.h"
#include "platform/mfc/qt/gui_thread.h"

namespace {

CWinApp* the_app = nullptr;

std::string ProgramName() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0)
    return "Vantrel";
  // readlink writes no terminator, so the length is passed on. A path "/opt/demo/tool.bin" ends up
  // as "tool"; a name without a dot stays whole.
  std::string name(path, static_cast<size_t>(length));
  name = name.substr(name.find_last_of('/') + 1);
  return name.substr(0, name.find_last_of('.'));
}

}  // namespace

CWinApp::CWinApp(LPCTSTR appName) : appName_(appName ? appName : ProgramName()) {
  // Points into appName_, which must not change afterwards.
  m_pszAppName = appName_.c_str();
  the_app = this;
}

CWinApp::~CWinApp() {
  // A later object may have taken the place; it stays registered.
  if (the_app == this)
    the_app = nullptr;
}

BOOL CWinApp::InitInstance() {
  return TRUE;
}

int CWinApp::Run() {
  return mfcqt::IsGuiThread() ? QApplication::exec() : -1;
}

int CWinApp::ExitInstance() {
  return 0;
}

HICON CWinApp::LoadIcon(UINT id) const {
  return LoadIconResource(id);
}

CWinApp* AfxGetApp() {
  return the_app;
}

CWnd* AfxGetMainWnd() {
  return the_app ? the_app->m_pMainWnd : nullptr;
}

LPCTSTR AfxGetAppName() {
  return the_app ? the_app->m_pszAppName : "";
}

BOOL AfxWinInit(int argc, char** argv) {
  return mfcqt::StartGui(argc, argv);
}

void AfxWinTerm() {
  mfcqt::StopGui();
}

int AfxWinMain(int argc, char** argv) {
  if (!AfxWinInit(argc, argv))
    return 1;
  int code = 0;
  if (CWinApp* app = AfxGetApp()) {
    if (app->InitInstance())
      app->Run();
    // Also called when InitInstance returned FALSE; its value becomes the exit code.
    code = app->ExitInstance();
  }
  AfxWinTerm();
  return code;
}
