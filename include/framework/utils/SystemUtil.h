#pragma once

#include <QRect>
#include <QString>

#include "framework/vxCommonGlobal.h"

// Facts about this machine and its display.
class VXCOMMON_EXPORT SystemUtil {
 public:
  SystemUtil& operator=(const SystemUtil&);

  // Keeps the display and the system on while the calling thread lives, or until EnableScreensaver.
  static void DisableScreensaver();
  static void EnableScreensaver();
  // "<width>*<height>" of the primary screen in pixels.
  static QString getSysResolution();
  // The primary screen's work area; an invalid rectangle without a primary screen.
  static QRect getPrimaryScreenRc();
  // The primary screen's device pixel ratio; 1.0 without a primary screen.
  static double getPrimaryDPI();
  // The system's DPI factor, measured once and kept unless refresh is set.
  static double getPrimaryWinDPI(bool refresh);
  // The DPI factor divided by the primary screen's device pixel ratio.
  static double getDpiFixFactor();
  // Zoom factor of the main widget (1.0 until set; 0 is ignored).
  static void setMainWidgetZoom(double zoom);
  static double getMainWidgetZoom();
  // A web page's zoom level for a zoom factor: log(factor) / log(1.2); 0 for factor <= 0.
  static double getZoomLevelFactor(double factor);
  // The active audio output devices as a JSON array of {"guid", "name"}.
  static QString ulmaGetOutDeviceList();

 private:
  SystemUtil();
  ~SystemUtil();

  // 0: the stored zoom; otherwise stores it. Returns the stored zoom.
  static double _handleMainWidgetZoom(double zoom);
};
