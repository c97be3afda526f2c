#pragma once

#include "framework/vxCommonGlobal.h"
#include "win/shellscaling.h"
#include "win/user.h"

// The system's DPI and the process's DPI awareness. The newer user32 functions are looked up
// by name, so one build runs on systems that lack them.
class VXCOMMON_EXPORT DpiManager {
 public:
  DpiManager& operator=(const DpiManager&);

  // Makes the process system-DPI aware (Windows 7 and later).
  static void OpenAdaptDPI();
  // Makes the process DPI unaware (Windows 7 and later).
  static void CloseAdaptDPI();
  // Horizontal DPI of the primary monitor; 96 when the system cannot tell.
  static unsigned int GetSystemDPI();
  // System DPI / 96, measured while system-DPI aware. Leaves the process DPI unaware.
  static double GetDPIFactor();

 private:
  DpiManager();
  ~DpiManager();

  static bool SetProcessDPIAwarenessWrapper(PROCESS_DPI_AWARENESS value);
  static bool GetDpiForMonitorWrapper(HMONITOR monitor, MONITOR_DPI_TYPE type, unsigned int* dpiX,
                                      unsigned int* dpiY);
  static bool GetDpiForSystemWrapper(unsigned int& dpi);
};
