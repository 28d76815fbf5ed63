// The "VC-1 Advanced Profile Options" window: one row per codec setting, showing the stored values
// and storing them on OK.
#pragma once

#include <vector>

#include "platform/mfc/afxwin.h"

constexpr UINT IDD_CODEC_OPTIONS = 130;

// Makes template 130 known to the dialog layer; later calls do nothing.
void RegisterCodecOptionsTemplate();

class CCodecOptionsDlg : public CDialog {
 public:
  explicit CCodecOptionsDlg(CWnd* pParent = nullptr);
  ~CCodecOptionsDlg() override;

  // The controls of one setting row; combo for a choice row, edit for a number row.
  struct SettingControls {
    CComboBox* combo;
    CStatic* label;
    CEdit* edit;
  };
  const std::vector<SettingControls>& Controls() const { return m_Controls; }
  const CToolTipCtrl* ToolTip() const { return m_pToolTip; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void AddSettingRow(const char* name, int index, const char* description, const char* valuesHelp,
                     const int32_t* values, const char* const* choiceLabels, bool isNumber);
  void DestroyControls();
  void OnOptimizationTypeChange();

  DECLARE_MESSAGE_MAP()

 private:
  CFont* m_pFont = nullptr;
  CToolTipCtrl* m_pToolTip = nullptr;
  std::vector<SettingControls> m_Controls;
};
