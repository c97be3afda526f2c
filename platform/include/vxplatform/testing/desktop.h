#pragma once
// Control API of the desktop stand-ins: what SystemParametersInfoW, the Active Desktop and
// SHChangeNotify were asked to do. The records lie below the platform root, so a test reads what
// a program it started did; each record file keeps the latest 256 calls.

#include <string>
#include <vector>

#include "win/types.h"

namespace vxplatform {

struct SystemParametersCall {
  UINT action = 0;
  UINT uiParam = 0;
  std::wstring text;  // SPI_SETDESKWALLPAPER: the picture path
  UINT winIni = 0;
};
std::vector<SystemParametersCall> systemParametersCalls();

// One ApplyChanges of the Active Desktop.
struct ActiveDesktopChange {
  std::wstring wallpaper;
  DWORD style = 0;
  DWORD applyFlags = 0;
};
std::vector<ActiveDesktopChange> activeDesktopChanges();

struct ShellChangeNotification {
  LONG eventId = 0;
  UINT flags = 0;
};
std::vector<ShellChangeNotification> shellChangeNotifications();

// Forgets every record above.
void clearDesktopRecords();

}  // namespace vxplatform
