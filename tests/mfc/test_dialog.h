// A small dialog with one control of each kind, the GUI for the tests, and helpers that reach the
// Qt widgets behind windows.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/afxwin.h"

constexpr UINT kTestTemplate = 500;
constexpr int kCheck = 1001;
constexpr int kEdit = 1002;
constexpr int kCombo = 1003;
constexpr int kLabel = 1004;
constexpr int kProgress = 1005;
constexpr int kBrowse = 1006;
constexpr int kDisabledEdit = 1007;
constexpr int kPlainLabel = 1008;
constexpr UINT kAppMessage = WM_APP + 1;

class TestDialog : public CDialog {
 public:
  explicit TestDialog(CWnd* parent = nullptr) : CDialog(kTestTemplate, parent) {}

  CButton m_Check;
  CEdit m_Edit;
  CComboBox m_Combo;
  CStatic m_Label;
  CProgressCtrl m_Progress;
  CButton m_Browse;

  // What the handlers saw, in order: "check", "browse", "selchange", "change", "app", "timer",
  // "ok", "cancel", "destroy".
  std::vector<std::string> calls;
  std::vector<std::string> dropped;
  std::vector<MSG> relayed;
  std::thread::id appThread;
  std::function<BOOL()> onInit;
  std::function<void()> onCheck;
  std::function<void()> onBrowse;
  std::function<void()> onTimer;
  std::function<LRESULT(WPARAM, LPARAM)> onApp;
  std::function<BOOL(MSG*)> onPreTranslate;
  HICON dragIcon = nullptr;
  BOOL iconDrawn = FALSE;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    return onInit ? onInit() : TRUE;
  }
  BOOL DestroyWindow() override {
    calls.push_back("destroy");
    return CDialog::DestroyWindow();
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    relayed.push_back(*msg);
    return onPreTranslate ? onPreTranslate(msg) : CDialog::PreTranslateMessage(msg);
  }
  using CDialog::EndDialog;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kCheck, m_Check);
    DDX_Control(dx, kEdit, m_Edit);
    DDX_Control(dx, kCombo, m_Combo);
    DDX_Control(dx, kLabel, m_Label);
    DDX_Control(dx, kProgress, m_Progress);
    DDX_Control(dx, kBrowse, m_Browse);
  }
  void OnOK() override {
    calls.push_back("ok");
    CDialog::OnOK();
  }
  void OnCancel() override {
    calls.push_back("cancel");
    CDialog::OnCancel();
  }
  void OnDropFiles(HDROP drop) override {
    const UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::string path(DragQueryFile(drop, i, nullptr, 0), '\0');
      DragQueryFile(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
      dropped.push_back(path);
    }
  }
  afx_msg void OnCheckClicked() {
    calls.push_back("check");
    if (onCheck)
      onCheck();
  }
  afx_msg void OnBrowseClicked() {
    calls.push_back("browse");
    if (onBrowse)
      onBrowse();
  }
  afx_msg void OnSelchangeCombo() { calls.push_back("selchange"); }
  afx_msg void OnChangeEdit() { calls.push_back("change"); }
  afx_msg LRESULT OnAppMessage(WPARAM wParam, LPARAM lParam) {
    calls.push_back("app");
    appThread = std::this_thread::get_id();
    return onApp ? onApp(wParam, lParam) : static_cast<LRESULT>(wParam + 1);
  }
  afx_msg void OnPaint() {
    calls.push_back("paint");
    CPaintDC dc(this);
    iconDrawn = dc.DrawIcon(0, 0, dragIcon);
  }
  afx_msg HCURSOR OnQueryDragIcon() { return dragIcon; }
  afx_msg void OnTimer(UINT_PTR) {
    calls.push_back("timer");
    if (onTimer)
      onTimer();
  }

  DECLARE_MESSAGE_MAP()
};

// The Qt widget of a window (tests only).
QWidget* WidgetOf(HWND hwnd);
QWidget* WidgetOf(const CWnd& wnd);
// Runs the GUI thread's event loop until `done` holds; whether it did within the timeout.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// A pointer move to `pos` of the top-level `window`, delivered to the widget that Qt's hit test
// finds there, as a real move would be.
void MoveMouse(QWidget* window, QPoint pos);
int Count(const std::vector<std::string>& calls, const std::string& call);
