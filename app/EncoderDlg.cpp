/*
 * Gathers the choices of an encode in a dialog and runs them on a worker thread, one job at a
 * time. A press of Encode goes through ReadChoices, NumberReason and BuildProfile to StartJob,
 * which fills the global EncParams and creates the thread. Progress, errors and the outcome come
 * back as window messages that change the title or show a box. The globals g_bJobActive and
 * g_bJobEnding decide whether a press starts, stops or waits, and closing waits until no job is
 * active. The codec lists come from one interface, obtained in OnInitDialog and released in
 * DestroyWindow.
 */
#include "app/EncoderDlg.h"

#include <sys/stat.h>
#include <algorithm>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/AppIcon.h"
#include "app/EncoderDlgTemplate.h"
#include "app/OutputPath.h"
#include "app/RecentFolders.h"
#include "app/SessionEnd.h"
#include "app/resource.h"
#include "engine/InputFiles.h"
#include "engine/ProgressRuler.h"
#include "platform/win32/module.h"
#include "platform/win32/strings.h"
#include "profile/CodecCatalogue.h"
#include "tuning/CodecOptionsDlg.h"

namespace {

// Media files that open like AVI files: the AVI files themselves and what FFmpeg reads.
constexpr char kMediaFilePatterns[] =
    "*.avi;*.mp4;*.m4v;*.mkv;*.mov;*.mpg;*.mpeg;*.vob;*.ts;*.m2ts;*.mts;*.wmv;*.asf;*.flv;*.webm;*."
    "ogv;*.dv;*.3gp;*.wav;*.flac;*.mp3;*.m4a;*.ogg";

// A buffer for a text of `length` characters and its terminator; false when there is no memory
// for it (the list then ends, as a failed query does).
bool MakeTextBuffer(DWORD length, std::vector<WCHAR>* buffer) {
  try {
    // The length is widened before 1 is added, so with a 64-bit size_t even the largest DWORD does
    // not wrap to an empty buffer.
    buffer->assign(static_cast<size_t>(length) + 1, 0);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// How often a window that waits to close looks whether the worker has ended.
constexpr UINT_PTR kCloseTimer = 1;
// A press of Encode that waits for the last worker uses its own timer, so OnTimer can tell it from
// a waiting close; both tick at the interval below.
constexpr UINT_PTR kEncodeTimer = 2;
constexpr UINT kCloseTimerMs = 50;

std::string WindowText(const CWnd& window) {
  CString text;
  window.GetWindowText(text);
  return std::string(text);
}

// A box's number as atoi reads it (digits up to the first other character, 0 without any),
// with numbers beyond an int held at its limits rather than left undefined.
DWORD Number(const CWnd& window) {
  // strtoll itself stops at the limits of long long, and the clamp narrows that to an int:
  // "5000000000" gives 2147483647. A negative number wraps in the cast to DWORD, so "-1" gives
  // 4294967295.
  const long long value = std::strtoll(WindowText(window).c_str(), nullptr, 10);
  return static_cast<DWORD>(static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)));
}

// A codec's wide text for a narrow list; a code unit that is no character shows as '?'.
std::string Narrow(const WCHAR* text) {
  // The text must end in a zero, which is why the callers write one before they pass a buffer
  // here.
  std::u16string wide(text);
  for (size_t i = 0; i < wide.size(); ++i) {
    const bool high = wide[i] >= 0xD800 && wide[i] <= 0xDBFF;
    const bool low = wide[i] >= 0xDC00 && wide[i] <= 0xDFFF;
    // A high unit followed by a low one is a valid pair, and both are kept by stepping over the
    // second. A half without its partner is replaced.
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
      ++i;
    else if (high || low)
      wide[i] = u'?';
  }
  std::string narrow;
  WideToUtf8(wide, &narrow);
  return narrow;
}

// The worker of a job that is no longer active has released everything and only returns, so
// waiting for it here never waits on the job; workers thus never overlap, not even in their exit.
void CloseEndedWorker() {
  // An active job is left alone, since waiting for it here would block the window for the rest of
  // the encode.
  if (g_hEncodeThread == nullptr || g_bJobActive)
    return;
  WaitForSingleObject(g_hEncodeThread, INFINITE);
  CloseHandle(g_hEncodeThread);
  g_hEncodeThread = nullptr;
}

// The profile assembly's messages as this window shows them.
// "812 bytes", "14.2 KB", "3.1 MB", "1.4 GB".
std::string SizeText(long long bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld bytes", bytes);
    return text;
  }
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // The loop stops at the last unit, so 5120 TB is shown as such. For 3250586 bytes the value goes
  // from 3174.4 KB to 3.1 MB.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

// A failure's text, and why on a line of its own when a number box explains it.
std::string WithNumberReason(const std::string& text, const std::string& reason) {
  // The reason is left out when the text already contains it, so a box does not say the same thing
  // twice.
  if (reason.empty() || text.find(reason) != std::string::npos)
    return text;
  std::string shown = text;
  if (!shown.empty() && shown.back() != '\n')
    shown += '\n';
  return shown + reason + "\n";
}

// A failure's box also says which number box holds what cannot be meant, when one does.
class DialogMessages : public ProfileMessages {
 public:
  DialogMessages(CWnd* owner, std::string numberReason)
      : owner_(owner), numberReason_(std::move(numberReason)) {}
  // The text goes in as an argument and not as the format, so a percent sign in it is shown as it
  // stands. The leading :: is needed because this method hides the free function of the same name.
  void ReportError(const char* text) override {
    ::ReportError("%s", WithNumberReason(text, numberReason_).c_str());
  }
  void ShowMessage(const char* text) override { owner_->MessageBox(text, AfxGetAppName(), MB_OK); }

 private:
  // Borrowed: the window must outlive this object, which holds for the local one in OnEncode.
  CWnd* owner_;
  std::string numberReason_;
};

// A whole number from `low` to `high` in the box's text, blanks around it allowed.
bool WholeNumberIn(const std::string& text, long long low, long long high) {
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  if (first == std::string::npos)
    return false;
  const std::string digits = text.substr(first, last - first + 1);
  // Eighteen digits fit in a long long, so stoll cannot overflow. Signs and decimal points are
  // refused, so "-5" and "2.5" both fail, and so does a number padded with zeros beyond 18 digits.
  if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long long value = std::stoll(digits);
  return value >= low && value <= high;
}

bool PositiveNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod skips blanks before the number; this skips those after it. "25 " passes and "25fps"
  // does not.
  while (end != nullptr && (*end == ' ' || *end == '\t'))
    ++end;
  // An unmoved end pointer means that no number was read. strtod also accepts "inf" and "nan",
  // which the finite test turns away.
  return end != text.c_str() && *end == '\0' && std::isfinite(value) && value > 0;
}

}  // namespace

int ReportError(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  // A text longer than 511 characters is cut, and the result still ends in a zero.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return ::MessageBox(nullptr, text, nullptr, MB_OK);
}

// Ties control ids and messages to their handlers. Closing and dropped files are missing here
// because OnCancel and OnDropFiles are virtual overrides.
BEGIN_MESSAGE_MAP(CEncoderDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_ENCODE, &CEncoderDlg::OnEncode)
ON_CBN_SELCHANGE(IDC_AUDIO_CODEC, &CEncoderDlg::OnSelchangeAudioCodec)
ON_BN_CLICKED(IDC_USE_AUDIO, &CEncoderDlg::OnUseAudio)
ON_BN_CLICKED(IDC_USE_VIDEO, &CEncoderDlg::OnUseVideo)
ON_BN_CLICKED(IDC_USE_INPUT_SIZE, &CEncoderDlg::OnUseInputSize)
ON_BN_CLICKED(IDC_USE_VBR, &CEncoderDlg::OnUseVBR)
ON_BN_CLICKED(IDC_USE_MAX_BITRATE, &CEncoderDlg::OnUseMaxBitrate)
ON_CBN_SELCHANGE(IDC_VBR_MODE, &CEncoderDlg::OnSelchangeVBRMode)
ON_BN_CLICKED(IDC_BROWSE_INPUT, &CEncoderDlg::OnBrowseInput)
ON_BN_CLICKED(IDC_BROWSE_OUTPUT, &CEncoderDlg::OnBrowseOutput)
ON_BN_CLICKED(IDC_MULTIPASS, &CEncoderDlg::OnMultiPass)
ON_BN_CLICKED(IDC_ADVANCED_OPTIONS, &CEncoderDlg::OnAdvancedOptions)
ON_MESSAGE(WM_ENCODE_REPORT_ERROR, &CEncoderDlg::OnEncodeReportError)
ON_MESSAGE(WM_ENCODE_PROGRESS, &CEncoderDlg::OnEncodeProgress)
ON_MESSAGE(WM_ENCODE_FINISHED, &CEncoderDlg::OnEncodeFinished)
ON_WM_TIMER()
END_MESSAGE_MAP()

// A minimised window shows the icon, centred; otherwise painting is the dialog's own.
void CEncoderDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  // The paint context is created only on this path, because the base class does its own painting
  // for a normal window.
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  const int cxIcon = GetSystemMetrics(SM_CXICON);
  const int cyIcon = GetSystemMetrics(SM_CYICON);
  RECT rect;
  GetClientRect(&rect);
  // Adding 1 rounds an odd remainder up: with 5 spare pixels the icon starts at 3.
  const int x = (rect.right - rect.left - cxIcon + 1) / 2;
  const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

// The cursor shown while the minimised window is dragged.
HCURSOR CEncoderDlg::OnQueryDragIcon() {
  return static_cast<HCURSOR>(m_hIcon);
}

CEncoderDlg::CEncoderDlg(CWnd* pParent) : CDialog(IDD_ENCODER_DIALOG, pParent) {
  RegisterEncoderResources();
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr))
    ReportError("FAILED(hr=0x%x) in CoInitialize(NULL)\n", hr);
  // CoInitialize also succeeds when COM was already initialised on this thread, and that call
  // needs its CoUninitialize too, so the test is for success in general.
  m_bComInitialised = SUCCEEDED(hr);
  m_pCodecInfo = nullptr;
  // These flags must agree with the check boxes as OnInitDialog first shows them. The click
  // handlers flip the flags without reading the boxes, so a different start value would stay
  // inverted.
  m_bUseAudio = true;
  m_bUseVideo = true;
  m_bUseInputSize = true;
  m_bUseVBR = false;
  m_bUseMaxBitrate = false;
  g_bMultiPass = false;
}

CEncoderDlg::~CEncoderDlg() {
  // The worker was given the address of m_JobWindows, a member, so its thread is waited for before
  // the members go.
  CloseEndedWorker();
}

void CEncoderDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_ENCODE, m_EncodeButton);
  DDX_Control(pDX, IDC_PROGRESS, m_Progress);
  DDX_Control(pDX, IDC_OUTPUT_FILE, m_OutputFile);
  DDX_Control(pDX, IDC_INPUT_FILE, m_InputFile);
  DDX_Control(pDX, IDC_WIDTH, m_Width);
  DDX_Control(pDX, IDC_VBR_QUALITY, m_VBRQuality);
  DDX_Control(pDX, IDC_FPS, m_FPS);
  DDX_Control(pDX, IDC_MAX_BITRATE, m_MaxBitrate);
  DDX_Control(pDX, IDC_USE_MAX_BITRATE, m_UseMaxBitrate);
  DDX_Control(pDX, IDC_USE_VBR, m_UseVBR);
  DDX_Control(pDX, IDC_USE_INPUT_SIZE, m_UseInputSize);
  DDX_Control(pDX, IDC_VBR_MODE, m_VBRMode);
  DDX_Control(pDX, IDC_QUALITY, m_Quality);
  DDX_Control(pDX, IDC_SECS_PER_KF, m_SecsPerKF);
  DDX_Control(pDX, IDC_HEIGHT, m_Height);
  DDX_Control(pDX, IDC_BITRATE, m_Bitrate);
  DDX_Control(pDX, IDC_USE_VIDEO, m_UseVideo);
  DDX_Control(pDX, IDC_USE_AUDIO, m_UseAudio);
  DDX_Control(pDX, IDC_VIDEO_CODEC, m_VideoCodec);
  DDX_Control(pDX, IDC_AUDIO_FORMAT, m_AudioFormat);
  DDX_Control(pDX, IDC_AUDIO_CODEC, m_AudioCodec);
}

BOOL CEncoderDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches the control members; none of them can be
  // used before it.
  CDialog::OnInitDialog();
  // The library is loaded only to learn whether it is present, and is let go again at once.
  HMODULE avisynth = LoadLibraryA("AviSynth.DLL");
  if (avisynth == nullptr) {
    MessageBox(
        "AviSynth is not installed!\r\nPlease Install AviSynth & ensure that AviSynth.dll is in "
        "the Windows System directory",
        AfxGetAppName(), MB_OK);
    EndDialog(0);
  } else {
    FreeLibrary(avisynth);
  }
  SetSessionWindow(GetSafeHwnd());
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  DragAcceptFiles(TRUE);
  // This must come before the lists are filled. Without the interface FillCodecList and
  // FillAudioFormats leave their lists empty.
  HRESULT hr = EnsureIWMCodecInfo3(&m_pCodecInfo);
  if (FAILED(hr))
    ReportError("FAILED(hr=0x%x) in EnsureIWMCodecInfo3( &m_pCodecInfo )\n", hr);

  m_UseAudio.SetCheck(BST_CHECKED);
  m_UseVideo.SetCheck(BST_CHECKED);
  m_Bitrate.SetWindowText("600000");
  m_Quality.SetWindowText("100");
  m_FPS.SetWindowText("25");
  m_SecsPerKF.SetWindowText("5");
  m_UseInputSize.SetCheck(BST_CHECKED);
  m_Width.SetWindowText("352");
  m_Height.SetWindowText("288");
  m_VBRQuality.SetWindowText("100");
  m_VBRMode.AddString("Quality");
  // The order of these entries is a contract: NumberReason and the VBR handlers compare the
  // selected index, with 0 for Quality and 1 for Constrained.
  m_VBRMode.AddString("Constrained");
  m_VBRMode.AddString("Unconstrained");
  m_VBRMode.SetCurSel(0);

  // The audio list stops at a refused insertion, which keeps its positions equal to the codec
  // indices that ReadChoices and OnSelchangeAudioCodec take from the selection.
  FillCodecList(WMMEDIATYPE_Audio, &m_AudioCodec, true);
  FillCodecList(WMMEDIATYPE_Video, &m_VideoCodec, false);
  // Index 0 matches the audio codec selected just below, so both lists start in step.
  FillAudioFormats(0);
  m_AudioFormat.SetCurSel(0);
  m_AudioCodec.SetCurSel(0);
  m_VideoCodec.SetCurSel(0);
  return TRUE;
}

// Lists the codecs in the runtime's order, each item's data its codec index. A name that cannot
// be read ends the list; a refused insertion ends it too when stopOnRefusal, else skips the codec.
void CEncoderDlg::FillCodecList(REFGUID mediaType, CComboBox* list, bool stopOnRefusal) {
  list->ResetContent();
  DWORD count = 0;
  if (m_pCodecInfo == nullptr || FAILED(m_pCodecInfo->GetCodecInfoCount(mediaType, &count)))
    return;
  for (DWORD i = 0; i < count; ++i) {
    DWORD length = 0;
    // The first call passes no buffer and only asks for the length; the second fills a buffer of
    // that size.
    if (FAILED(m_pCodecInfo->GetCodecName(mediaType, i, nullptr, &length)))
      return;
    std::vector<WCHAR> name;
    if (!MakeTextBuffer(length, &name) ||
        FAILED(m_pCodecInfo->GetCodecName(mediaType, i, name.data(), &length)))
      return;
    // The second call may change the length, so the index is held inside the buffer before the
    // terminator is written.
    name[std::min<size_t>(length, name.size() - 1)] = 0;
    const int item = list->AddString(Narrow(name.data()).c_str());
    if (item == CB_ERR || item == CB_ERRSPACE) {
      if (stopOnRefusal)
        return;
      continue;
    }
    list->SetItemData(item, i);
  }
}

DWORD CEncoderDlg::GetAudioFormatCount(REFGUID guidType, DWORD dwCodecIndex, BOOL bVBR,
                                       DWORD dwPasses) {
  // The VBR setting and pass count are applied to the shared interface first, since they decide
  // which formats it then counts and describes. A failure counts as no formats.
  if (FAILED(ApplyVbrEnumeration(m_pCodecInfo, guidType, dwCodecIndex, bVBR, dwPasses)))
    return 0;
  DWORD count = 0;
  if (FAILED(m_pCodecInfo->GetCodecFormatCount(guidType, dwCodecIndex, &count)))
    return 0;
  return count;
}

HRESULT CEncoderDlg::AddAudioFormats(BOOL bVBR, DWORD dwPasses, DWORD dwCodecIndex) {
  // Besides counting, this call leaves the interface set for the same VBR mode, and the format
  // indices below refer to that setting. The interface must not be null here; FillAudioFormats
  // checks that.
  const DWORD count = GetAudioFormatCount(WMMEDIATYPE_Audio, dwCodecIndex, bVBR, dwPasses);
  // The base keeps the three groups apart in one list. The third two-pass format, i = 2, is stored
  // as 2 × VBR_OFFSET + 2, and the third constant-bit-rate format simply as 2.
  const DWORD base = bVBR ? dwPasses * VBR_OFFSET : 0;
  for (DWORD i = 0; i < count; ++i) {
    DWORD length = 0;
    if (FAILED(m_pCodecInfo->GetCodecFormatDesc(WMMEDIATYPE_Audio, dwCodecIndex, i, nullptr,
                                                nullptr, &length)))
      break;
    std::vector<WCHAR> description;
    if (!MakeTextBuffer(length, &description))
      return S_OK;
    if (FAILED(m_pCodecInfo->GetCodecFormatDesc(WMMEDIATYPE_Audio, dwCodecIndex, i, nullptr,
                                                description.data(), &length)))
      break;
    description[std::min<size_t>(length, description.size() - 1)] = 0;
    const int item = m_AudioFormat.AddString(Narrow(description.data()).c_str());
    // A refused item is skipped without disturbing the rest, because the stored value comes from i
    // and not from the position in the list.
    if (item != CB_ERR && item != CB_ERRSPACE)
      m_AudioFormat.SetItemData(item, base + i);
  }
  return S_OK;
}

HRESULT CEncoderDlg::FillAudioFormats(DWORD dwCodecIndex) {
  m_AudioFormat.ResetContent();
  if (m_pCodecInfo == nullptr)
    return S_OK;
  // Each call switches the enumeration setting and appends its group, so the constant-bit-rate
  // formats come first and the interface is left on two-pass VBR.
  AddAudioFormats(FALSE, 0, dwCodecIndex);
  AddAudioFormats(TRUE, 1, dwCodecIndex);
  AddAudioFormats(TRUE, 2, dwCodecIndex);
  return S_OK;
}

EncodeChoices CEncoderDlg::ReadChoices() const {
  EncodeChoices choices;
  // The on/off choices come from the flags that the click handlers keep, not from the check boxes.
  choices.useAudio = m_bUseAudio;
  choices.audioCodec = static_cast<DWORD>(m_AudioCodec.GetCurSel());
  const int format = m_AudioFormat.GetCurSel();
  // With nothing selected there is no item data to read, so a marker value stands for "no format".
  choices.audioFormat =
      format == CB_ERR ? kNoAudioFormat : static_cast<DWORD>(m_AudioFormat.GetItemData(format));
  choices.inputPath = WindowText(m_InputFile);
  choices.outputPath = WindowText(m_OutputFile);
  choices.useVideo = m_bUseVideo;
  choices.useInputSize = m_bUseInputSize;
  choices.width = Number(m_Width);
  choices.height = Number(m_Height);
  choices.useVBR = m_bUseVBR;
  choices.vbrModeIndex = static_cast<DWORD>(m_VBRMode.GetCurSel());
  choices.vbrQuality = Number(m_VBRQuality);
  choices.maxBitrate = Number(m_MaxBitrate);
  choices.bitrate = Number(m_Bitrate);
  choices.frameRate = std::atof(WindowText(m_FPS).c_str());
  choices.secondsPerKeyFrame = Number(m_SecsPerKF);
  choices.quality = Number(m_Quality);
  choices.videoCodec = static_cast<DWORD>(m_VideoCodec.GetCurSel());
  return choices;
}

// Names the first unusable number in table order, and FPS last. It does not stop an encode by
// itself: OnEncode only adds the text to failures that are reported anyway. A Quality of "150"
// gives "Quality must be a whole number from 0 to 100."
std::string CEncoderDlg::NumberReason() const {
  constexpr long long kMost = INT_MAX;
  struct Field {
    bool used;
    const CWnd& box;
    const char* name;
    long long low, high;
  };
  // Boxes that the current choices do not use are skipped, so leftover text in them is not blamed
  // for a failure.
  const bool video = m_bUseVideo;
  const Field fields[] = {
      {video, m_Bitrate, "Bitrate", 1, kMost},
      {video, m_Quality, "Quality", 0, 100},
      {video, m_SecsPerKF, "Secs/KF", 0, kMost},
      {video && !m_bUseInputSize, m_Width, "Width", 1, kMost},
      {video && !m_bUseInputSize, m_Height, "Height", 1, kMost},
      {video && m_bUseVBR && m_VBRMode.GetCurSel() == 0, m_VBRQuality, "VBR Quality", 0, 100},
      {video && m_bUseVBR && m_VBRMode.GetCurSel() == 1 && m_bUseMaxBitrate, m_MaxBitrate,
       "Max Bitrate", 1, kMost},
  };
  for (const Field& f : fields) {
    if (f.used && !WholeNumberIn(WindowText(f.box), f.low, f.high))
      return std::string(f.name) + " must be a whole number from " + std::to_string(f.low) +
             " to " + std::to_string(f.high) + ".";
  }
  if (video && !PositiveNumber(WindowText(m_FPS)))
    return "FPS must be a number above 0.";
  return "";
}

void CEncoderDlg::OnEncode() {
  // The button already reads "Encode" while the last worker releases its job: the press starts
  // the next encode as soon as that worker has ended.
  if (g_bJobEnding && g_bJobActive) {
    // Further presses while one is waiting change nothing, so at most one encode is queued.
    if (!m_bEncodePending) {
      m_bEncodePending = true;
      SetTimer(kEncodeTimer, kCloseTimerMs);
    }
    return;
  }
  // Stop: also a press while the worker is still setting up, which must not start a second job.
  // The second click of a double-click on Encode is not a Stop.
  if (g_bEncoding || g_bJobActive) {
    // With a double-click time of 500 ms, a press 200 ms after the job started is ignored, while
    // one after 600 ms asks it to stop.
    const auto sinceStart = std::chrono::steady_clock::now() - m_JobStart;
    if (sinceStart < std::chrono::milliseconds(GetDoubleClickTime()))
      return;
    RequestEncodeStop();
    return;
  }
  const EncodeChoices choices = ReadChoices();
  // Kept in a member because the job's errors arrive later, when the boxes may already hold
  // something else.
  m_JobNumberReason = NumberReason();
  DialogMessages messages(this, m_JobNumberReason);
  IWMProfile* profile = nullptr;
  // BuildProfile is handed the message object for its reports, so nothing more is shown here on
  // failure.
  if (FAILED(BuildProfile(choices, m_pCodecInfo, &messages, &profile)))
    return;
  StartJob(profile, choices);
}

void CEncoderDlg::StartJob(IWMProfile* profile, const EncodeChoices& choices) {
  // EncParams is global and shared with the job, so it is filled before the thread is created.
  std::snprintf(EncParams.szIn, sizeof EncParams.szIn, "%s", choices.inputPath.c_str());
  std::snprintf(EncParams.szOut, sizeof EncParams.szOut, "%s", choices.outputPath.c_str());
  // OnEncodeFinished uses this copy, since the output box can be edited while the job runs.
  m_JobOutput = choices.outputPath;
  m_JobStart = std::chrono::steady_clock::now();
  RestoreTitle();
  EncParams.pProfile = profile;
  // This must come before g_bJobActive is set, because CloseEndedWorker does nothing while a job
  // counts as active.
  CloseEndedWorker();
  m_JobWindows = {m_EncodeButton.GetSafeHwnd(), m_Progress.GetSafeHwnd(), GetSafeHwnd()};
  // Set before the thread exists. Set afterwards, it could overwrite the end of a very short job,
  // and the window would then wait for a worker that is gone.
  g_bJobActive = true;
  g_hEncodeThread = CreateThread(nullptr, 0, EncodeThreadProc, &m_JobWindows, 0, nullptr);
  // Without a thread nobody takes over the profile, so the state is undone and the reference
  // released here. On success it is left to the job.
  if (g_hEncodeThread == nullptr) {
    g_bJobActive = false;
    EncParams.pProfile = nullptr;
    profile->Release();
    MessageBox("Could not start the encode!", AfxGetAppName(), MB_OK);
  }
}

LRESULT CEncoderDlg::OnEncodeProgress(WPARAM, LPARAM lParam) {
  const auto& progress = *reinterpret_cast<const EncodeProgress*>(lParam);
  // Both values are divisors below; a report without them leaves the title as it was.
  if (progress.total == 0 || progress.passes == 0)
    return 0;
  const double share = static_cast<double>(progress.done) / static_cast<double>(progress.total);
  std::string title = kWindowTitle;
  if (progress.passes > 1)
    title += " - Pass " + std::to_string(progress.pass) + " of " + std::to_string(progress.passes);
  title += " - " + std::to_string(static_cast<int>(share * 100)) + "%";
  // The job's share done over all passes, and the time it took, give the time left.
  const double job = (progress.pass - 1 + share) / progress.passes;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_JobStart).count();
  // In the first second or the first hundredth of the job the estimate would jump about, and a job
  // share of 0 would divide by zero.
  if (job >= 0.01 && elapsed >= 1)
    title += " - " + DurationText(elapsed * (1 - job) / job) + " left";
  SetWindowText(title.c_str());
  return 0;
}

LRESULT CEncoderDlg::OnEncodeFinished(WPARAM wParam, LPARAM) {
  // Without a slash find_last_of returns npos, and adding 1 wraps it to 0, so the whole text is
  // taken as the name.
  const std::string name = m_JobOutput.substr(m_JobOutput.find_last_of('/') + 1);
  if (!wParam) {
    SetWindowText(("Failed: " + name).c_str());
    return 0;
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_JobStart).count();
  struct stat st;
  // A file that cannot be queried is shown with a size of 0 bytes; the outcome still reads "Done".
  const long long size = stat(m_JobOutput.c_str(), &st) == 0 ? st.st_size : 0;
  SetWindowText(
      ("Done: " + name + " (" + SizeText(size) + ", " + DurationText(elapsed) + ")").c_str());
  return 0;
}

void CEncoderDlg::RestoreTitle() {
  SetWindowText(kWindowTitle);
}

LRESULT CEncoderDlg::OnEncodeReportError(WPARAM, LPARAM lParam) {
  // Uses the reason stored when the job started, so the explanation fits the numbers the job was
  // given.
  ReportError("%s",
              WithNumberReason(reinterpret_cast<const char*>(lParam), m_JobNumberReason).c_str());
  return 0;
}

void CEncoderDlg::OnCancel() {
  if (!g_bJobActive) {
    CDialog::OnCancel();
    return;
  }
  // The job is asked to stop and the window stays responsive until the worker has ended and the
  // file is complete.
  RequestEncodeStop();
  // Repeated attempts to close ask for the stop again but start only one timer.
  if (!m_bClosePending) {
    m_bClosePending = true;
    SetTimer(kCloseTimer, kCloseTimerMs);
  }
}

void CEncoderDlg::OnTimer(UINT_PTR nIDEvent) {
  // While the job is active a tick does nothing and its timer keeps running, so the question is
  // asked again 50 ms later.
  if (g_bJobActive)
    return;
  if (nIDEvent == kEncodeTimer) {
    // The timer is stopped before OnEncode, which may show a message box; its message loop would
    // otherwise deliver more ticks and enter this path again.
    KillTimer(kEncodeTimer);
    m_bEncodePending = false;
    OnEncode();
    return;
  }
  if (nIDEvent != kCloseTimer)
    return;
  KillTimer(kCloseTimer);
  m_bClosePending = false;
  // The base version closes directly; no job is active at this point.
  CDialog::OnCancel();
}

BOOL CEncoderDlg::DestroyWindow() {
  SetSessionWindow(nullptr);
  // The interface is released before COM is shut down on this thread. Clearing the pointer, and
  // the flag below, makes a second call skip both steps.
  if (m_pCodecInfo != nullptr) {
    m_pCodecInfo->Release();
    m_pCodecInfo = nullptr;
  }
  if (m_bComInitialised) {
    CoUninitialize();
    m_bComInitialised = false;
  }
  return CDialog::DestroyWindow();
}

void CEncoderDlg::OnSelchangeAudioCodec() {
  FillAudioFormats(static_cast<DWORD>(m_AudioCodec.GetCurSel()));
  // Refilling the list dropped the old selection, so the new codec's first format is chosen.
  m_AudioFormat.SetCurSel(0);
}

void CEncoderDlg::OnUseAudio() {
  m_bUseAudio = !m_bUseAudio;
  m_AudioCodec.EnableWindow(m_bUseAudio);
  m_AudioFormat.EnableWindow(m_bUseAudio);
}

void CEncoderDlg::EnableVideoControls() {
  m_VideoCodec.EnableWindow(TRUE);
  m_Bitrate.EnableWindow(TRUE);
  m_FPS.EnableWindow(TRUE);
  m_SecsPerKF.EnableWindow(TRUE);
  m_Quality.EnableWindow(TRUE);
  m_UseInputSize.EnableWindow(TRUE);
  // The size boxes stay disabled while the input's own size is used; OnUseVideo had disabled them
  // with the rest.
  if (!m_bUseInputSize) {
    m_Width.EnableWindow(TRUE);
    m_Height.EnableWindow(TRUE);
  }
  m_UseVBR.EnableWindow(TRUE);
  if (m_bUseVBR) {
    m_VBRMode.EnableWindow(TRUE);
    m_VBRQuality.EnableWindow(TRUE);
    m_UseMaxBitrate.EnableWindow(TRUE);
    m_MaxBitrate.EnableWindow(m_bUseMaxBitrate);
  }
}

void CEncoderDlg::OnUseVideo() {
  m_bUseVideo = !m_bUseVideo;
  if (m_bUseVideo) {
    EnableVideoControls();
    return;
  }
  // Only the controls are disabled. The flags for input size, VBR and maximum bitrate keep their
  // values, so EnableVideoControls can follow them when video is switched on again.
  for (CWnd* control : std::initializer_list<CWnd*>{
           &m_VideoCodec, &m_Bitrate, &m_FPS, &m_SecsPerKF, &m_Quality, &m_Width, &m_Height,
           &m_UseInputSize, &m_UseVBR, &m_VBRMode, &m_VBRQuality, &m_UseMaxBitrate, &m_MaxBitrate})
    control->EnableWindow(FALSE);
}

void CEncoderDlg::OnUseInputSize() {
  m_bUseInputSize = !m_bUseInputSize;
  // The boxes are the inverse of the flag: a size can be typed only when the input's size is not
  // used.
  m_Width.EnableWindow(!m_bUseInputSize);
  m_Height.EnableWindow(!m_bUseInputSize);
}

void CEncoderDlg::OnUseVBR() {
  m_bUseVBR = !m_bUseVBR;
  m_VBRMode.EnableWindow(m_bUseVBR);
  m_VBRQuality.EnableWindow(m_bUseVBR);
  if (m_VBRMode.GetCurSel() == 1) {
    m_UseMaxBitrate.EnableWindow(m_bUseVBR);
    m_MaxBitrate.EnableWindow(m_bUseMaxBitrate);
  }
}

void CEncoderDlg::OnUseMaxBitrate() {
  m_bUseMaxBitrate = !m_bUseMaxBitrate;
  m_MaxBitrate.EnableWindow(m_bUseMaxBitrate);
}

void CEncoderDlg::OnSelchangeVBRMode() {
  const BOOL constrained = m_VBRMode.GetCurSel() == 1;
  m_UseMaxBitrate.EnableWindow(constrained);
  m_MaxBitrate.EnableWindow(constrained);
}

void CEncoderDlg::SetInputFile(const char* path) {
  // The outcome of the last job no longer fits once another input is chosen.
  RestoreTitle();
  m_InputFile.SetWindowText(path);
  // With no proposal the output box keeps its text. Otherwise the box gets what AvoidInputFile
  // returns, which is also told whether InputFileNamedBy found a match for the proposal in the
  // input.
  if (auto output = ProposeOutputPath(path, m_UseAudio.GetCheck() == BST_CHECKED,
                                      m_UseVideo.GetCheck() == BST_CHECKED)) {
    const bool readByInput = InputFileNamedBy(path, output->c_str()).has_value();
    m_OutputFile.SetWindowText(AvoidInputFile(*output, readByInput).c_str());
  }
}

void CEncoderDlg::OnDropFiles(HDROP drop) {
  // Only the first dropped file is taken. This call returns the length without the terminator,
  // hence the extra character in the buffer below.
  const UINT length = DragQueryFile(drop, 0, nullptr, 0);
  if (length == 0)
    return;
  std::string path(length + 1, '\0');
  // Resizing to the count actually copied drops the space kept for the terminator.
  path.resize(DragQueryFile(drop, 0, path.data(), length + 1));
  SetInputFile(path.c_str());
}

void CEncoderDlg::OnBrowseInput() {
  const std::string media(kMediaFilePatterns);
  // The filter is made of label and pattern pairs separated by bars, so the media patterns appear
  // twice: once to be read and once to match.
  const std::string filter =
      "AVS Files (*.avs)|*.avs|Media Files (" + media + ")|" + media + "|All Files (*.*)|*.*||";
  CFileDialog dialog(TRUE, "avs", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(),
                     this);
  // The dialog gets only a pointer into this string, so it must live until DoModal returns.
  const std::string folder = RecentFolder("Input");
  dialog.m_ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  if (dialog.DoModal() != IDOK)
    return;
  const std::string chosen(dialog.GetPathName());
  KeepRecentFolder("Input", chosen);
  SetInputFile(chosen.c_str());
}

void CEncoderDlg::OnBrowseOutput() {
  CFileDialog dialog(FALSE, "wmv", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "WMV Files (*.wmv)|*.wmv|All Files (*.*)|*.*||", this);
  // Beside the input when there is one, else where the last output went.
  std::string folder = FolderOfPath(WindowText(m_InputFile));
  if (folder.empty())
    folder = RecentFolder("Output");
  dialog.m_ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  if (dialog.DoModal() != IDOK)
    return;
  // Reached only after OK; a cancelled dialog changes neither the box nor the remembered folder.
  const std::string chosen(dialog.GetPathName());
  KeepRecentFolder("Output", chosen);
  RestoreTitle();
  m_OutputFile.SetWindowText(chosen.c_str());
}

void CEncoderDlg::OnMultiPass() {
  // This flag is global, and ReadChoices copies it into no field. The constructor resets it, so a
  // new window starts with it off.
  g_bMultiPass = !g_bMultiPass;
}

void CEncoderDlg::OnAdvancedOptions() {
  CCodecOptionsDlg dialog(nullptr);
  // The result is ignored because this window has nothing to apply or undo afterwards.
  dialog.DoModal();
}
