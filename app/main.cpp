// The program: the application object runs the main window.
#include "app/EncoderApp.h"

CEncoderApp theApp;

int main(int argc, char** argv) {
  return AfxWinMain(argc, argv);
}
