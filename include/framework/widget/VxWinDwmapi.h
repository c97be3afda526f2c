#pragma once

#include "framework/vxCommonGlobal.h"
#include "win/dwmapi.h"

// The few Desktop Window Manager calls the native-frame window uses, over one process-wide
// object without state (callable from any thread). Each answers the HRESULT of its call.
class VXCOMMON_EXPORT VxWinDwmapi {
 public:
  static VxWinDwmapi* instance();

  // Switches desktop composition on or off (DwmEnableComposition, looked up by its ordinal 102;
  // the system error of a failed lookup as an HRESULT).
  HRESULT dwmEnableComposition(bool enable);
  // Lets the window's show and hide transitions run, or forces them off.
  HRESULT dwmEnableTransition(HWND window, bool enable);
  // Turns the compositor's drawing of the window's non-client area on or off.
  HRESULT dwmEnabledNoClientRender(HWND window, bool enable);
  HRESULT dwmExtendFrameIntoClientArea(HWND window, const MARGINS* margins) const;
  // The composition flag; -1 when the query fails (which reads as true when tested as one).
  BOOL dwmIsCompositionEnabledsEnabled() const;
  // Blur behind the whole window (no region of its own, no transition on maximize).
  HRESULT enableBlurBehind(HWND window);

 private:
  VxWinDwmapi();
  ~VxWinDwmapi();
  VxWinDwmapi(const VxWinDwmapi&) = delete;
  VxWinDwmapi& operator=(const VxWinDwmapi&) = delete;
};
