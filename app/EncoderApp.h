// The application object: runs the main window and ends the program when it closes.
#pragma once

#include "platform/mfc/afxwin.h"

class CEncoderApp : public CWinApp {
 public:
  // The name that captions the program's boxes, as its window's title begins.
  CEncoderApp() : CWinApp("Vantrel") {}
  BOOL InitInstance() override;
};
