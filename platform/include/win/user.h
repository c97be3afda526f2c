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

// Messages as a window procedure receives them. The window system here delivers none of these
// by itself; a widget's nativeEvent sees one as a "windows_generic_MSG" only when it is handed
// one, or from the native frame of a window that asks for one (see the window styles below).
#define WM_GETMINMAXINFO 0x0024
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084

// Answers to WM_NCHITTEST: where on the window a point lies.
#define HTCLIENT 1
#define HTCAPTION 2
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// The default handling of a message: 0, HTCLIENT for WM_NCHITTEST (no window here has a
// non-client area of the system's).
LRESULT DefWindowProcW(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Window styles. A window of this process keeps the style it is given: the value is recorded
// and read back, the window system draws no frame from it. Until set, it is what the window's
// Qt flags stand for (WS_POPUP for a frameless window, WS_OVERLAPPEDWINDOW otherwise, with
// WS_VISIBLE while shown).
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif
#define GWL_STYLE (-16)

#define WS_OVERLAPPED 0x00000000
#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000
#define WS_CLIPSIBLINGS 0x04000000
#define WS_CLIPCHILDREN 0x02000000
#define WS_CAPTION 0x00C00000
#define WS_SYSMENU 0x00080000
#define WS_THICKFRAME 0x00040000
#define WS_MINIMIZEBOX 0x00020000
#define WS_MAXIMIZEBOX 0x00010000
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

// Windows of this process only, on the GUI thread; GWL_STYLE only (else ERROR_INVALID_INDEX).
// 0 with ERROR_INVALID_WINDOW_HANDLE for any other window. SetWindowLongW answers the former value.
//
// A window given WS_CAPTION or WS_THICKFRAME gets the native frame's mouse handling, as the
// system gives a window whose WM_NCCALCSIZE leaves it no drawn frame: a left press asks the
// window WM_NCHITTEST; HTCAPTION starts the window system's move, an edge or corner (with
// WS_THICKFRAME) its resize from there, and a double click on HTCAPTION maximizes or restores
// (with WS_MAXIMIZEBOX); any other answer leaves the press to the window. Before each resize
// of the window and at each change of its state it is sent WM_GETMINMAXINFO.
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);

// Message boxes. Shown as a modal Qt message box on the GUI thread of a widget application;
// elsewhere (no QApplication, another thread) 0 with ERROR_NOT_SUPPORTED. Only the OK button and
// the icon of the type are used. vxplatform::setMessageBoxHandler answers instead of a shown box.
#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define IDOK 1
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Whether a window of this process is maximized; FALSE for any other window.
BOOL IsZoomed(HWND window);

// Grows rect by the frame the system draws around a client area for that style (Windows 10 at
// 96 DPI: a sizing frame of 8 pixels, a fixed frame of 3, a caption of 23, a menu of 20).
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);

// System parameters: only the two set actions below. Nothing changes the desktop of this machine:
// each call is recorded below the platform root (vxplatform/testing/desktop.h) and succeeds. Any
// other action fails with ERROR_INVALID_PARAMETER.
#define SPI_SETSCREENSAVETIMEOUT 0x000F
#define SPI_SETDESKWALLPAPER 0x0014
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002
// SPI_SETSCREENSAVETIMEOUT: uiParam is the timeout in seconds. SPI_SETDESKWALLPAPER: pvParam is the
// picture path (wide text; null or empty: no wallpaper).
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
