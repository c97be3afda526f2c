#pragma once
// Test controls of the desktop compositor stand-in (qtwinextras/qtwin.h, win/dwmapi.h) and of
// the native frame of this process's windows (win/user.h).

#include <QMargins>
#include <string>
#include <vector>

#include "win/types.h"

class QWindow;

namespace vxplatform {

// Desktop composition is on unless set off.
void setCompositionEnabled(bool enabled);
// The frame last extended into the window's client area; false when there is none.
bool extendedFrame(const QWindow* window, QMargins& margins);

// Makes a Desktop Window Manager call ("DwmIsCompositionEnabled", ...) fail with hr, without
// effect; S_OK lets it work again.
void setDwmFailure(const std::string& function, HRESULT hr);
// Every DWM call works again; the recorded requests and attributes are forgotten.
void resetDwm();
// The composition actions asked of DwmEnableComposition, oldest first.
std::vector<UINT> dwmCompositionRequests();
// The value last set for a window attribute; false when none was set.
bool dwmWindowAttribute(const QWindow* window, DWORD attribute, DWORD& value);
// Whether blur behind the window was last switched on.
bool dwmBlurBehind(const QWindow* window);

// The moves and resizes the native frame started in the window since the last call, oldest
// first, as the edges each pulls: none for a move.
std::vector<Qt::Edges> takeFrameDrags(const QWindow* window);

}  // namespace vxplatform
