/*
 * Describes the fixed part of the settings window: its size, font, styles, the two buttons and a
 * hint label. The controls of the setting rows are not among these items.
 */
#include "tuning/CodecOptionsDlg.h"

void RegisterCodecOptionsTemplate() {
  // A function-local static is initialized once, even when threads race to the first call, so the
  // template is registered a single time.
  static const bool registered = [] {
    RegisterDialogTemplate(DialogTemplate{
        IDD_CODEC_OPTIONS,
        "VC-1 Advanced Profile Options",
        8,
        "MS Sans Serif",
        476,
        254,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        0,
        {
            {IDOK, ControlKind::DefPushButton, "OK", 175, 233, 50, 14},
            {IDCANCEL, ControlKind::PushButton, "Cancel", 255, 233, 50, 14},
            {IDC_STATIC, ControlKind::Label,
             "Tooltips are enabled, so leave your mouse over a name or selection box to read "
             "descriptions/settings",
             4, 224, 114, 28},
        }});
    return true;
  }();
  (void)registered;
}
