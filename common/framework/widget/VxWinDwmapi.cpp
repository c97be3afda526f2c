/*
 * Wraps Desktop Window Manager calls behind one shared object that holds no state of its own in
 * the code here. Most methods turn a bool into the attribute or structure the system expects and
 * hand back its HRESULT; dwmEnableComposition instead looks its function up at run time.
 */
#include "framework/widget/VxWinDwmapi.h"

#include "win/error.h"
#include "win/libloader.h"

namespace {

constexpr WORD kEnableCompositionOrdinal = 102;

using EnableCompositionFn = HRESULT(WINAPI*)(UINT);

// The system error of the last call as an HRESULT, E_FAIL when there is none.
HRESULT lastErrorResult() {
  const DWORD error = GetLastError();
  // Converting ERROR_SUCCESS would yield S_OK and report a failure as success, hence E_FAIL.
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

VxWinDwmapi::VxWinDwmapi() {}

VxWinDwmapi::~VxWinDwmapi() {}

VxWinDwmapi* VxWinDwmapi::instance() {
  // Built on the first call and kept until the program ends; callers must not delete the pointer.
  static VxWinDwmapi api;
  return &api;
}

HRESULT VxWinDwmapi::dwmEnableComposition(bool enable) {
  HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll");
  if (!dwmapi) return lastErrorResult();
  const auto enableComposition =
      reinterpret_cast<EnableCompositionFn>(GetProcAddress(dwmapi, MAKEINTRESOURCEA(kEnableCompositionOrdinal)));
  // The result is settled before FreeLibrary: the function pointer is valid only while the library
  // is loaded, and a further system call could replace the last error.
  const HRESULT hr = enableComposition
                         ? enableComposition(enable ? DWM_EC_ENABLECOMPOSITION : DWM_EC_DISABLECOMPOSITION)
                         : lastErrorResult();
  FreeLibrary(dwmapi);
  return hr;
}

HRESULT VxWinDwmapi::dwmEnableTransition(HWND window, bool enable) {
  // The attribute is phrased as a prohibition, so the flag is inverted: enable = true sends FALSE.
  const BOOL disabled = enable ? FALSE : TRUE;
  return DwmSetWindowAttribute(window, DWMWA_TRANSITIONS_FORCEDISABLED, &disabled, sizeof(disabled));
}

HRESULT VxWinDwmapi::dwmEnabledNoClientRender(HWND window, bool enable) {
  const DWORD policy = enable ? DWMNCRP_ENABLED : DWMNCRP_DISABLED;
  return DwmSetWindowAttribute(window, DWMWA_NCRENDERING_POLICY, &policy, sizeof(policy));
}

HRESULT VxWinDwmapi::dwmExtendFrameIntoClientArea(HWND window, const MARGINS* margins) const {
  return DwmExtendFrameIntoClientArea(window, margins);
}

BOOL VxWinDwmapi::dwmIsCompositionEnabledsEnabled() const {
  BOOL enabled = FALSE;
  // There are three outcomes: TRUE, FALSE, or -1 if the query fails. As -1 is nonzero, a plain
  // truth test takes it for enabled.
  return DwmIsCompositionEnabled(&enabled) == S_OK ? enabled : -1;
}

HRESULT VxWinDwmapi::enableBlurBehind(HWND window) {
  DWM_BLURBEHIND blur{};
  // dwFlags names the fields that count, so only fEnable is read and the two set below it have no
  // effect.
  blur.dwFlags = DWM_BB_ENABLE;
  blur.fEnable = TRUE;
  blur.hRgnBlur = nullptr;
  blur.fTransitionOnMaximized = FALSE;
  return DwmEnableBlurBehindWindow(window, &blur);
}
