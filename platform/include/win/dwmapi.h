#pragma once
// Desktop Window Manager calls. The compositor is the platform's (vxplatform/testing/compositor.h):
// composition is reported as its switch says, and what a call asks of a window is recorded there,
// without an effect on what the window system draws. The window calls take windows of this
// process on the GUI thread; any other handle gives E_HANDLE.

#include "win/types.h"
#include "win/user.h"

#ifndef WINAPI
#define WINAPI
#endif

#ifndef E_HANDLE
#define E_HANDLE ((HRESULT)0x80070006L)
#endif
// A call that needs composition while it is off.
#define DWM_E_COMPOSITIONDISABLED ((HRESULT)0x80263001L)

typedef struct _MARGINS {
  int cxLeftWidth;
  int cxRightWidth;
  int cyTopHeight;
  int cyBottomHeight;
} MARGINS, *PMARGINS;

struct HRGN__;
typedef HRGN__* HRGN;

#define DWM_BB_ENABLE 0x00000001
#define DWM_BB_BLURREGION 0x00000002
#define DWM_BB_TRANSITIONONMAXIMIZED 0x00000004

typedef struct _DWM_BLURBEHIND {
  DWORD dwFlags;
  BOOL fEnable;
  HRGN hRgnBlur;
  BOOL fTransitionOnMaximized;
} DWM_BLURBEHIND, *PDWM_BLURBEHIND;

#define DWM_EC_DISABLECOMPOSITION 0
#define DWM_EC_ENABLECOMPOSITION 1

// Window attributes (DwmSetWindowAttribute).
#define DWMWA_NCRENDERING_ENABLED 1
#define DWMWA_NCRENDERING_POLICY 2
#define DWMWA_TRANSITIONS_FORCEDISABLED 3
#define DWMNCRP_USEWINDOWSTYLE 0
#define DWMNCRP_DISABLED 1
#define DWMNCRP_ENABLED 2

// Exported by name and by ordinal 102 from "dwmapi.dll" (GetProcAddress). The request is
// recorded; composition stays as it is, as on the system's current versions.
HRESULT WINAPI DwmEnableComposition(UINT compositionAction);
HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled);
// Attributes whose value is a DWORD or BOOL of 4 bytes (E_INVALIDARG otherwise).
HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size);
// Recorded as the window's extended frame (the same record QtWin::extendFrameIntoClientArea
// keeps); DWM_E_COMPOSITIONDISABLED while composition is off.
HRESULT WINAPI DwmExtendFrameIntoClientArea(HWND window, const MARGINS* margins);
HRESULT WINAPI DwmEnableBlurBehindWindow(HWND window, const DWM_BLURBEHIND* blurBehind);
