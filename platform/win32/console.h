// Console control events, as SetConsoleCtrlHandler delivers them on Windows: each on a thread of
// its own, never inside a signal handler, so a handler may take locks, send window messages and
// write files. SIGINT is CTRL_C_EVENT, SIGHUP CTRL_CLOSE_EVENT (the terminal went away) and
// SIGTERM CTRL_SHUTDOWN_EVENT (the session or a job manager ends the program).
#pragma once

#include "platform/win32/types.h"

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Adds or removes a handler; the newest is asked first, and the first that answers TRUE ends the
// event. An event no handler takes ends the process as the signal would. The first call must be
// made before the program starts any other thread: the signals are then taken from every thread
// and delivered to the handlers' thread only.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// The exit status a shell reports for a program ended by the event's signal (128 + signal).
int ExitStatusOfCtrlEvent(DWORD ctrlType);
