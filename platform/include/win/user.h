#pragma once
// Screens, monitors, device contexts and top-level windows.
// Screens come from Qt's screens. Windows of this process are its created top-level QWindows
// (found by title); windows of other programs are endpoints registered below the platform root
// by class and title (vxplatform/testing/window.h) and reached over a local socket.

#include "win/types.h"

#ifndef WINAPI
#define WINAPI
#endif

struct HMONITOR__;
typedef HMONITOR__* HMONITOR;
struct HDC__;
typedef HDC__* HDC;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;

// Monitors.
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);

// System metrics (pixels of the primary screen).
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_SERVERR2 89
int GetSystemMetrics(int index);

// Device contexts: only the screen's (GetDC with no window).
#define LOGPIXELSX 88
#define LOGPIXELSY 90
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);

// Windows.
#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_TIMEOUT
#define ERROR_TIMEOUT 1460L
#endif

#define WM_COPYDATA 0x004A

typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008
#define SMTO_ERRORONEXIT 0x0020

#define HWND_TOP (reinterpret_cast<HWND>(static_cast<std::intptr_t>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<std::intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2)))

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

// First top-level window with that class and/or title (null: any); both compared without case.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// Sends a message and waits at most timeoutMs for the window to handle it. Non-zero on
// success with the window's answer in *result; 0 on failure, with ERROR_TIMEOUT when the
// time ran out. WM_COPYDATA carries its data to the other program.
LRESULT SendMessageTimeoutW(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
