// The main window's resources: dialog template 102 and the application icon 128.
#pragma once

// The main window's caption.
constexpr char kWindowTitle[] = "Vantrel v1.02 Beta";

// Makes both known to the dialog layer; later calls do nothing.
void RegisterEncoderResources();
