#pragma once

#include <QRect>
#include <QString>
#include <string>

#include "framework/vxCommonGlobal.h"
#include "win/types.h"

// Top-level windows: sending them data and moving them in or out of the top-most band.
class VXCOMMON_EXPORT WndUtil {
 public:
  WndUtil& operator=(const WndUtil&);

  // Sends data (up to its first NUL, with a NUL) as WM_COPYDATA to the first window of that
  // class, or, without a class, of that title.
  static void SendMessageToWindow(const wchar_t* className, const wchar_t* windowTitle, std::string data);
  // Puts the window with that title in (flag set) or out of the top-most band; position and
  // size stay as they are.
  static void setTopMost(const QString& wndTitle, bool topMost, QRect rect);
  static void setTopMost(HWND wnd, bool topMost, QRect rect);

 private:
  WndUtil();
  ~WndUtil();
};
