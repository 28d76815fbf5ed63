// The program: the application object runs the main window.
#include "app/EncoderApp.h"
#include "app/SessionEnd.h"

CEncoderApp theApp;

int main(int argc, char** argv) {
  WatchSessionEnd();
  const int status = AfxWinMain(argc, argv);
  return SessionEndStatus() != 0 ? SessionEndStatus() : status;
}
