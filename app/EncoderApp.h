// The application object: runs the main window and ends the program when it closes.
#pragma once

#include "platform/mfc/afxwin.h"

class CEncoderApp : public CWinApp {
 public:
  BOOL InitInstance() override;
};
