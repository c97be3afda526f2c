#pragma once
// Test controls of the desktop compositor stand-in (qtwinextras/qtwin.h).

#include <QMargins>

class QWindow;

namespace vxplatform {

// Desktop composition is on unless set off.
void setCompositionEnabled(bool enabled);
// The frame last extended into the window's client area; false when there is none.
bool extendedFrame(const QWindow* window, QMargins& margins);

}  // namespace vxplatform
