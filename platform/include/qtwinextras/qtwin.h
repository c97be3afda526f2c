#pragma once
// The Qt Windows Extras functions our windows call. The compositor is the platform's (see
// vxplatform/testing/compositor.h): its state is reported as the control sets it, and frames
// extended into a window are recorded, without an effect on what the window system draws.

class QWindow;

namespace QtWin {

// Whether desktop composition is on.
bool isCompositionEnabled();
// Extends the compositor's frame into the window's client area by the given pixels. Nothing
// happens for a null window or while composition is off.
void extendFrameIntoClientArea(QWindow* window, int left, int top, int right, int bottom);

}  // namespace QtWin
