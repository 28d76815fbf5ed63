/*
 * Builds a settings dialog at run time from the table g_CodecSettings and keeps the choices under
 * HKEY_CURRENT_USER. OnInitDialog makes one row per table entry, and AddSettingRow fills it from
 * the registry. OnOK writes the rows back, with m_Controls[i] standing for g_CodecSettings[i], so
 * both must keep the same order. In a list row "Default" is stored as no value at all. OK and
 * Cancel both destroy the controls before the base class closes the dialog.
 */
#include "tuning/CodecOptionsDlg.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "tuning/CodecSettings.h"

namespace {

// The first control of each column carries this identifier, the rows below it the next ones.
constexpr UINT kFirstLabelId = 127;
constexpr UINT kFirstValueId = 255;
constexpr int kRowsPerColumn = 11;

// The preset of "Best visual setting": rows still at "Default" get these choices.
struct PresetChoice {
  // setting has to equal a name in the table and label has to match the start of a choice; an
  // entry that fits neither is skipped without a message.
  const char* setting;
  const char* label;
};
constexpr PresetChoice kBestVisualPreset[] = {
    {"Motion Search Level", "Luma, Simple Chroma"},
    {"Motion Match Method", "Macroblock-adaptive"},
    {"Dquant Option", "I & P Frames"},
    {"Motion Search Range", "Macroblock-adaptive"},
    {"NumBFrames", "1 Frame"},
    {"Motion Vector Coding Method", "Horizontal"},
    {"Force LoopFilter", "Use Loop Filter"},
};
// A position in the first row's list, where 0 is "Default", so 2 is that row's second choice.
constexpr int kBestVisualSetting = 2;

// A decimal number as typed: leading blanks and a sign allowed, digits up to the first other
// character, 0 without digits; numbers beyond 32 bits are held at the nearest limit.
DWORD ParseNumber(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX)
    return static_cast<DWORD>(INT32_MAX);
  if (value < INT32_MIN)
    return static_cast<DWORD>(INT32_MIN);
  // Negative numbers keep their bit pattern: -1 is stored as 0xFFFFFFFF, and AddSettingRow casts
  // it back to show -1.
  return static_cast<DWORD>(static_cast<int32_t>(value));
}

}  // namespace

// Identifiers start again in the second column, so this one belongs to the top row of each. The
// handler therefore looks at row 0 itself and not at the sender.
BEGIN_MESSAGE_MAP(CCodecOptionsDlg, CDialog)
ON_CBN_SELCHANGE(kFirstValueId, &CCodecOptionsDlg::OnOptimizationTypeChange)
END_MESSAGE_MAP()

CCodecOptionsDlg::CCodecOptionsDlg(CWnd* pParent) : CDialog(IDD_CODEC_OPTIONS, pParent) {
  RegisterCodecOptionsTemplate();
}

// After OK or Cancel this finds null pointers and an empty list and does nothing.
CCodecOptionsDlg::~CCodecOptionsDlg() {
  DestroyControls();
}

void CCodecOptionsDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
}

BOOL CCodecOptionsDlg::PreTranslateMessage(MSG* pMsg) {
  // The tooltip sees the mouse only through these relayed messages. The pointer is null again
  // after DestroyControls, when messages can still arrive.
  if (m_pToolTip != nullptr)
    m_pToolTip->RelayEvent(pMsg);
  return CDialog::PreTranslateMessage(pMsg);
}

BOOL CCodecOptionsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_pFont = new CFont;
  // The size is in tenths of a point, so 80 is 8 points. Font and tooltip must exist before the
  // first AddSettingRow, which uses both.
  m_pFont->CreatePointFont(80, "MS Sans Serif");
  m_pToolTip = new CToolTipCtrl;
  m_pToolTip->Create(this);
  m_pToolTip->SetDelayTime(TTDT_AUTOPOP, 8000);
  m_pToolTip->SetMaxTipWidth(1024);
  m_pToolTip->Activate(TRUE);
  for (int r = 0; r < CODEC_SETTING_COUNT; ++r) {
    const CodecSettingDef& row = g_CodecSettings[r];
    AddSettingRow(row.name, r, row.description, row.valuesHelp, row.values, row.choiceLabels,
                  row.values[0] == SETTING_NUMBER);
  }
  // Tab visits the rows as they stand, down the first column and then the second, then OK and
  // Cancel below them.
  CWnd* ok = GetDlgItem(IDOK);
  CWnd* cancel = GetDlgItem(IDCANCEL);
  if (ok != nullptr && cancel != nullptr) {
    ok->SetWindowPos(&CWnd::wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    cancel->SetWindowPos(ok, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  return TRUE;
}

void CCodecOptionsDlg::AddSettingRow(const char* name, int index, const char* description,
                                     const char* valuesHelp, const int32_t* values,
                                     const char* const* choiceLabels, bool isNumber) {
  // Rows 0 to 10 go left, the others right. Index 14, for example, gives p = 3 and top = 90 in the
  // right column.
  const int x0 = index < kRowsPerColumn ? 10 : 355;
  const int p = index < kRowsPerColumn ? index : index - kRowsPerColumn;
  const int top = 30 * p;
  // Either combo or edit is filled in below and the other stays null, which is how the other
  // methods tell the two kinds of row apart.
  SettingControls controls{nullptr, new CStatic, nullptr};
  controls.label->Create(name, WS_CHILD | WS_VISIBLE | SS_RIGHT | SS_NOTIFY,
                         CRect(x0, top + 24, x0 + 160, top + 40), this, kFirstLabelId + p);
  controls.label->SetFont(m_pFont, TRUE);
  m_pToolTip->AddTool(controls.label, description);

  // SETTING_END doubles as the mark for "nothing stored"; a number row then shows values[1], a
  // list row "Default".
  DWORD stored = SETTING_END;
  ReadRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, name, &stored);
  if (isNumber) {
    controls.edit = new CEdit;
    controls.edit->CreateEx(WS_EX_CLIENTEDGE, "EDIT", "",
                            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                            CRect(x0 + 170, top + 20, x0 + 240, top + 40), this, kFirstValueId + p);
    controls.edit->SetFont(m_pFont, TRUE);
    m_pToolTip->AddTool(controls.edit, valuesHelp);
    if (stored == static_cast<DWORD>(SETTING_END))
      stored = static_cast<DWORD>(values[1]);
    controls.edit->SetWindowText(std::to_string(static_cast<int32_t>(stored)).c_str());
  } else {
    controls.combo = new CComboBox;
    controls.combo->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST,
                           CRect(x0 + 170, top + 20, x0 + 345, top + 170), this, kFirstValueId + p);
    controls.combo->SetFont(m_pFont, TRUE);
    m_pToolTip->AddTool(controls.combo, valuesHelp);
    controls.combo->AddString("Default");
    int selection = 0;
    for (int k = 0; k < MAX_SETTING_CHOICES && values[k] != SETTING_END; ++k) {
      controls.combo->AddString(choiceLabels[k]);
      // The first match wins, and k + 1 makes room for "Default" at 0. A stored value that matches
      // no choice also shows as "Default", so OK then deletes it.
      if (stored != static_cast<DWORD>(SETTING_END) && stored == static_cast<DWORD>(values[k]) &&
          selection == 0)
        selection = k + 1;
    }
    controls.combo->SetCurSel(selection);
  }
  m_Controls.push_back(controls);
}

void CCodecOptionsDlg::OnOptimizationTypeChange() {
  if (m_Controls.empty() || m_Controls[0].combo->GetCurSel() != kBestVisualSetting)
    return;
  for (const PresetChoice& choice : kBestVisualPreset) {
    const int row = FindSettingRow(choice.setting);
    if (row < 0 || m_Controls[row].combo == nullptr)
      continue;
    CComboBox* combo = m_Controls[row].combo;
    CString shown;
    combo->GetLBText(combo->GetCurSel(), shown);
    // Only rows still at "Default" are filled in; a choice already made by the user stays.
    if (std::string(shown) != "Default")
      continue;
    // FindString matches the beginning of an item and ignores case. SetCurSel sends no change
    // notification, so this handler does not call itself.
    const int match = combo->FindString(0, choice.label);
    if (match != CB_ERR)
      combo->SetCurSel(match);
  }
}

void CCodecOptionsDlg::OnOK() {
  for (size_t i = 0; i < m_Controls.size(); ++i) {
    const CodecSettingDef& row = g_CodecSettings[i];
    if (CComboBox* combo = m_Controls[i].combo) {
      const int s = combo->GetCurSel();
      // Covers "Default" (0) and no selection (-1). Otherwise s - 1 undoes the shift: position 2
      // stores values[1].
      if (s <= 0)
        DeleteRegValue(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, row.name);
      else
        WriteRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, row.name,
                      static_cast<DWORD>(row.values[s - 1]));
    } else {
      CString text;
      m_Controls[i].edit->GetWindowText(text);
      WriteRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, row.name,
                    ParseNumber(std::string(text)));
    }
  }
  // Has to follow the loop, which reads the choices out of the controls.
  DestroyControls();
  CDialog::OnOK();
}

void CCodecOptionsDlg::OnCancel() {
  DestroyControls();
  CDialog::OnCancel();
}

void CCodecOptionsDlg::DestroyControls() {
  delete m_pToolTip;
  m_pToolTip = nullptr;
  delete m_pFont;
  m_pFont = nullptr;
  for (SettingControls& controls : m_Controls) {
    delete controls.combo;
    delete controls.label;
    delete controls.edit;
  }
  m_Controls.clear();
}
