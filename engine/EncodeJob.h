// One encode job on a worker thread: the job record, the job globals and the worker.
#pragma once

#include <atomic>
#include <mutex>

#include "engine/Converter.h"
#include "platform/win32/thread.h"

struct EncodeParams {
  char szIn[260];
  char szOut[260];
  IWMProfile* pProfile;  // one reference, released by the worker at the end of the job
};

// Sent by the worker to the main window with lParam a "FAILED(hr=0x...) in ..." text to show.
constexpr UINT WM_ENCODE_REPORT_ERROR = WM_USER + 0x100;
// Sent by the worker to the main window once the passes have ended, wParam TRUE when the output
// file is complete (also after a stop), FALSE when the job failed.
constexpr UINT WM_ENCODE_FINISHED = WM_USER + 0x102;

// What the worker reaches of the main window: the Encode button (its caption), the progress bar,
// and the window that shows the worker's failure messages.
struct EncodeJobWindows {
  HWND encodeButton = nullptr;
  HWND progress = nullptr;
  HWND dialog = nullptr;
};

extern EncodeParams EncParams;
extern HANDLE g_hEncodeThread;
// True while the worker is inside Convert.
extern std::atomic<bool> g_bEncoding;
// The running job's converter, from just after its construction until Convert has returned.
extern std::atomic<CConverter*> g_pConverter;
// The state of the "Use MultiPass Encoding" check box, read once when a job starts.
extern std::atomic<bool> g_bMultiPass;
// True from the moment a job is started until its worker has released everything.
extern std::atomic<bool> g_bJobActive;
// True from the moment the worker gives the button back ("Encode") until it has released
// everything: a press then is a new Encode, to be started once the worker has ended.
extern std::atomic<bool> g_bJobEnding;

// The Stop command: asks the running job to stop. A job still in its set-up stops as soon as its
// passes begin. Never touches a converter that is being torn down.
void RequestEncodeStop();

// For a program that must end at once: removes the running job's unfinished output file, so that
// the old output stays as it was. The job itself is not waited for.
void AbandonEncodeOutput();

// Thread start routine; param is the main window's EncodeJobWindows. Returns 0.
DWORD EncodeThreadProc(LPVOID param);
