#pragma once
// What the display stand-ins tell product code beyond the Windows calls. Their test controls
// are in vxplatform/testing/display.h.

namespace vxplatform {

// The value QSysInfo::windowsVersion() gives on the Windows this layer stands for
// (0x00c0, Windows 10, unless a test sets another).
int windowsVersion();

}  // namespace vxplatform
