#pragma once
// What the display stand-ins tell product code beyond the Windows calls. Their test controls
// are in vxplatform/testing/display.h.

namespace vxplatform {

// The value QSysInfo::windowsVersion() gives on the Windows this layer stands for
// (0x00c0, Windows 10, unless a test sets another).
int windowsVersion();

// True when the program can show windows: the user chose a Qt platform (QT_QPA_PLATFORM), an X
// server at $DISPLAY accepts a connection, or a Wayland socket at $WAYLAND_DISPLAY exists.
bool displayReachable();

// For programs that show no window, called before their application object: when no display
// can be reached and the user chose no platform, Qt's offscreen platform is chosen, so the
// program runs on a build server or in a login without a display. True when it chose it.
bool useOffscreenWithoutDisplay();

// For programs that neither show windows nor draw (the packaging tool), called before their
// application object: unless the user chose a platform, Qt's minimal platform is chosen, which
// opens no display connection and reads no font configuration. True when it chose it.
bool useWindowlessPlatform();

// Whether the display shows what lies under a window's transparent pixels. On an X display that
// takes a compositing manager (an owner of _NET_WM_CM_S<screen>); other platforms compose windows
// themselves. Asked of the display each time.
bool displayComposesWindows();

// For programs that show windows, called before their application object: true when a display
// can be reached; otherwise a line naming the program goes to the standard error and the
// caller ends with a non-success code instead of letting Qt abort.
bool requireDisplay(const char* program);

}  // namespace vxplatform
