// The main window: every choice of an encode, the codec lists, Encode and Stop.
#pragma once

#include <chrono>
#include <string>

#include "engine/EncodeJob.h"
#include "platform/mfc/afxwin.h"
#include "platform/wmf/wmsdk.h"
#include "profile/ProfileAssembly.h"

constexpr UINT IDD_ENCODER_DIALOG = 102;

class CEncoderDlg : public CDialog {
 public:
  explicit CEncoderDlg(CWnd* pParent = nullptr);
  ~CEncoderDlg() override;

  BOOL DestroyWindow() override;

  // The audio format list of one codec: its constant-bit-rate, one-pass and two-pass VBR formats,
  // each item's data the format index + pass count × VBR_OFFSET.
  HRESULT FillAudioFormats(DWORD dwCodecIndex);
  HRESULT AddAudioFormats(BOOL bVBR, DWORD dwPasses, DWORD dwCodecIndex);
  DWORD GetAudioFormatCount(REFGUID guidType, DWORD dwCodecIndex, BOOL bVBR, DWORD dwPasses);

  // A file chosen with "..." for the input or dropped onto the window.
  void SetInputFile(const char* path);

  CButton m_EncodeButton;
  CProgressCtrl m_Progress;
  CEdit m_OutputFile;
  CEdit m_InputFile;
  CEdit m_Width;
  CEdit m_VBRQuality;
  CEdit m_FPS;
  CEdit m_MaxBitrate;
  CButton m_UseMaxBitrate;
  CButton m_UseVBR;
  CButton m_UseInputSize;
  CComboBox m_VBRMode;
  CEdit m_Quality;
  CEdit m_SecsPerKF;
  CEdit m_Height;
  CEdit m_Bitrate;
  CButton m_UseVideo;
  CButton m_UseAudio;
  CComboBox m_VideoCodec;
  CComboBox m_AudioFormat;
  CComboBox m_AudioCodec;

  bool m_bUseAudio;
  bool m_bUseVideo;
  bool m_bUseInputSize;
  bool m_bUseVBR;
  bool m_bUseMaxBitrate;

 protected:
  HICON m_hIcon;
  IWMCodecInfo3* m_pCodecInfo;

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  void OnEncode();
  void OnSelchangeAudioCodec();
  void OnUseAudio();
  void OnUseVideo();
  void OnUseInputSize();
  void OnUseVBR();
  void OnUseMaxBitrate();
  void OnSelchangeVBRMode();
  void OnBrowseInput();
  void OnBrowseOutput();
  void OnMultiPass();
  void OnAdvancedOptions();
  LRESULT OnEncodeReportError(WPARAM wParam, LPARAM lParam);
  LRESULT OnEncodeProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnEncodeFinished(WPARAM wParam, LPARAM lParam);
  // The title without a job's progress or outcome.
  void RestoreTitle();
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  void OnDropFiles(HDROP drop) override;

  DECLARE_MESSAGE_MAP()

 private:
  void FillCodecList(REFGUID mediaType, CComboBox* list, bool stopOnRefusal);
  EncodeChoices ReadChoices() const;
  // Which number box in use holds what cannot be meant, and why ("" when none does).
  std::string NumberReason() const;
  void StartJob(IWMProfile* profile, const EncodeChoices& choices);
  void EnableVideoControls();

  // What the worker reaches of this window; it outlives every job, since the window only closes
  // once no job is active.
  EncodeJobWindows m_JobWindows;
  // Closing was asked for while a job ran: the window closes when the worker has ended.
  bool m_bClosePending = false;
  bool m_bEncodePending = false;
  std::chrono::steady_clock::time_point m_JobStart;
  std::string m_JobOutput;
  std::string m_JobNumberReason;  // NumberReason() when the last job was started  // a press of
                                  // "Encode" while the last worker was ending
  // The constructor's CoInitialize succeeded; DestroyWindow balances it once.
  bool m_bComInitialised = false;
};

// A "FAILED(hr=0x...) in ..." message in a box with no owner and the default caption.
int ReportError(const char* format, ...);
