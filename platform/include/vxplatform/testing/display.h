#pragma once
// Test controls of the display stand-ins: screen facts, DPI awareness, the Windows version that
// Qt would report, and the threads' execution state.

namespace vxplatform {

// DPI of every screen as the system would give it to a DPI-aware process. 0 (the default):
// each screen's logical DPI times its device pixel ratio, 96 without screens.
void setSystemDpi(unsigned dpi);
// Size in pixels of the primary screen for GetSystemMetrics. 0 x 0 (the default): the primary
// QScreen's size times its device pixel ratio, 0 without screens.
void setPrimaryScreenSize(int width, int height);

// The process's DPI awareness (a PROCESS_DPI_AWARENESS value). It starts per-monitor aware,
// as a Qt program does; DPI queries of an unaware process give 96.
int processDpiAwareness();
void setProcessDpiAwareness(int awareness);

// The value windowsVersion() (vxplatform/display.h) gives; 0 restores the default.
void setWindowsVersion(int value);

// The calling thread's execution state: the flags of its last continuous call, 0 before any.
unsigned threadExecutionState();

}  // namespace vxplatform
