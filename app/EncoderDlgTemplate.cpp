/*
 * Lays out the main window as a table in code and hands it, with the application icon, to the
 * dialog layer. The table is a single DialogTemplate built on first use; RegisterEncoderResources
 * passes it on, then produces the icon, and a static flag keeps both steps to one completed run
 * per process. The numeric identifiers in the table come from resource.h and tie each control to
 * the code that looks it up.
 */
#include "app/EncoderDlgTemplate.h"

#include "app/AppIcon.h"
#include "app/EncoderDlg.h"
#include "app/resource.h"

namespace {

// ES_AUTOHSCROLL lets an entry grow past the visible width of its box; without it an edit control
// stops taking characters at the edge.
constexpr DWORD kCentred = ES_CENTER | ES_AUTOHSCROLL;

const DialogTemplate& EncoderTemplate() {
  using K = ControlKind;
  // The numbers after each caption are x, y, width and height in dialog units, which scale with
  // the font named here, then an optional style. A combo box's height includes its dropped list:
  // the audio format box at y 48 with height 62 reaches 110, over the Files group that starts at
  // 70, but only while it is open. Controls with WS_DISABLED start greyed and take no input until
  // they are enabled.
  static const DialogTemplate t{
      IDD_ENCODER_DIALOG,
      kWindowTitle,
      8,
      "MS Sans Serif",
      356,
      170,
      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME,
      WS_EX_APPWINDOW,
      {
          {IDCANCEL, K::PushButton, "Quit", 54, 152, 40, 12},
          {IDC_ENCODE, K::DefPushButton, "Encode", 8, 152, 40, 12},
          {IDC_AUDIO_FORMAT, K::ComboBox, "", 10, 48, 170, 62, WS_VSCROLL},
          {IDC_AUDIO_CODEC, K::ComboBox, "", 10, 28, 170, 62, WS_VSCROLL},
          {IDC_VIDEO_CODEC, K::ComboBox, "", 200, 26, 148, 62, WS_VSCROLL},
          {IDC_STATIC, K::GroupBox, "Audio Options", 4, 2, 186, 66},
          {IDC_USE_AUDIO, K::CheckBox, "Use Audio", 10, 14, 52, 8},
          {IDC_STATIC, K::GroupBox, "Video Options", 194, 2, 160, 166},
          {IDC_USE_VIDEO, K::CheckBox, "Use Video", 200, 14, 52, 8},
          {IDC_BITRATE, K::Edit, "", 232, 42, 38, 12, ES_AUTOHSCROLL},
          {IDC_STATIC, K::Label, "Bitrate:", 200, 44, 28, 8},
          {IDC_STATIC, K::Label, "Quality:", 282, 44, 24, 8, SS_RIGHT},
          {IDC_QUALITY, K::Edit, "", 310, 42, 38, 12, kCentred},
          {IDC_STATIC, K::Label, "FPS:", 200, 60, 28, 8},
          {IDC_SECS_PER_KF, K::Edit, "", 310, 58, 38, 12, kCentred},
          {IDC_FPS, K::Edit, "", 232, 58, 38, 12, kCentred},
          {IDC_STATIC, K::Label, "Secs/KF:", 276, 60, 30, 8},
          {IDC_WIDTH, K::Edit, "", 216, 82, 20, 12, ES_AUTOHSCROLL | WS_DISABLED},
          {IDC_HEIGHT, K::Edit, "", 254, 82, 20, 12, ES_AUTOHSCROLL | WS_DISABLED},
          {IDC_USE_INPUT_SIZE, K::CheckBox, "Use Input Size", 282, 84, 60, 8},
          {IDC_STATIC, K::Label, "X:", 206, 84, 8, 10},
          {IDC_STATIC, K::Label, "Y:", 244, 84, 8, 10},
          {IDC_STATIC, K::GroupBox, "Resolution", 198, 72, 152, 28},
          {IDC_USE_VBR, K::CheckBox, "Use VBR", 210, 114, 42, 8},
          {IDC_VBR_MODE, K::ComboBox, "", 270, 112, 72, 52, WS_VSCROLL | WS_DISABLED},
          {IDC_USE_MAX_BITRATE, K::CheckBox, "Max Bitrate", 210, 146, 48, 8, WS_DISABLED},
          {IDC_MAX_BITRATE, K::Edit, "", 270, 144, 46, 12, ES_AUTOHSCROLL | WS_DISABLED},
          {IDC_STATIC, K::GroupBox, "VBR Options", 198, 102, 152, 62},
          {IDC_STATIC, K::Label, "VBR Quality:", 216, 130, 42, 10},
          {IDC_VBR_QUALITY, K::Edit, "", 270, 128, 46, 12, ES_AUTOHSCROLL | WS_DISABLED},
          {IDC_STATIC, K::GroupBox, "Files", 4, 70, 186, 98},
          {IDC_INPUT_FILE, K::Edit, "", 8, 90, 154, 12, ES_AUTOHSCROLL},
          {IDC_STATIC, K::Label, "Input AVS File:", 10, 80, 54, 8},
          {IDC_OUTPUT_FILE, K::Edit, "", 8, 117, 154, 12, ES_AUTOHSCROLL},
          {IDC_STATIC, K::Label, "Output WM File:", 10, 108, 68, 8},
          {IDC_PROGRESS, K::ProgressBar, "", 8, 134, 178, 14, WS_BORDER},
          {IDC_BROWSE_INPUT, K::PushButton, "...", 162, 90, 18, 12, BS_FLAT},
          {IDC_BROWSE_OUTPUT, K::PushButton, "...", 162, 116, 18, 12, BS_FLAT},
          {IDC_MULTIPASS, K::CheckBox, "Use MultiPass Encoding", 96, 154, 90, 8},
          {IDC_ADVANCED_OPTIONS, K::PushButton, "Advanced Options", 284, 14, 64, 10, BS_FLAT},
      }};
  return t;
}

}  // namespace

void RegisterEncoderResources() {
  // The lambda runs on the first call, and C++ makes a concurrent caller wait until it is done; if
  // it throws, the flag stays unset and the next call tries again.
  static const bool registered = [] {
    RegisterDialogTemplate(EncoderTemplate());
    const std::vector<BYTE> icon = AppIconPng(48);
    RegisterIconResource(IDR_MAINFRAME, icon.data(), icon.size());
    return true;
  }();
  (void)registered;
}
