// The main window's resources: dialog template 102 and the application icon 128.
#pragma once

// Makes both known to the dialog layer; later calls do nothing.
void RegisterEncoderResources();
