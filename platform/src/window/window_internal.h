#pragma once
// Shared by the window sources of the layer.

#include "win/types.h"

class QWindow;

namespace vxplatform {
namespace detail {

// True on the thread of the Qt GUI application.
bool onGuiThread();
// The created top-level QWindow of this process with that handle; null for any other handle.
// GUI thread only.
QWindow* localWindow(HWND window);
// Notes a top-most change that SetWindowPos applied to a window of this process.
void noteTopMost(QWindow* window, bool topMost);
// Gives a window of this process the native frame's mouse handling (nativeframe.cpp); once.
void attachNativeFrame(QWindow* window);

}  // namespace detail
}  // namespace vxplatform
