#pragma once

#include <QRect>
#include <QString>
#include <string>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"

// Facts about this machine and its display.
class VXCOMMON_EXPORT SystemUtil {
 public:
  SystemUtil& operator=(const SystemUtil&);

  // The machine's id with "-win32" appended: MachineNewGuid, else MachineGuid; empty when neither
  // can be read. Kept once known.
  static std::string getDid();
  // A hardware address as 12 upper-case hexadecimal digits, or "UNKNOWUSER00". Kept once known.
  static std::string getMacAddress();
  // A new GUID as 36 lower-case characters 8-4-4-4-12, without braces.
  static QString createGuId();
  static QString getHostName();
  // The operating system's product name. Kept once known.
  static std::string getSystemName();
  // The version text, such as "Microsoft Windows 10.19045x64". Kept once known.
  static std::string getSystemVersion();
  // The BIOS's system manufacturer and product name; empty on failure.
  static CStringT<wchar_t> getSystemManufacturer();
  static CStringT<wchar_t> getSystemProductName();
  // The first graphics adapter's description; empty on failure. Kept once known.
  static QString getGpuInfo();
  // The process's token is an enabled member of the built-in Administrators group.
  static bool isUserAdmin();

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
  friend struct SystemUtilTestAccess;

  SystemUtil();
  ~SystemUtil();

  // 0: the stored zoom; otherwise stores it. Returns the stored zoom.
  static double _handleMainWidgetZoom(double zoom);

  // The registry value's text with "-win32", or empty.
  static std::string _getDid(std::wstring valueName);
  // The strategy chain; false with "unknowuser00" when every strategy fails.
  static bool _getMacAddress(std::string& mac);
  static bool _getMacAddressByNetBIOS(std::string& mac);
  static bool _getMacAddressBySNMP(std::string& mac);
  static bool _getMacAddressByAdaptersInfo(std::string& mac);
  static bool _getMacAddressByAdaptersAddresses(std::string& mac);
  static bool _getMacAddressByQT(std::string& mac);
  // The address without "-" and ":", letters upper-cased.
  static std::string formatMacAddress(const std::string& mac);
  static std::string _getSystemName();
  static std::string _getSystemVersion();
};
