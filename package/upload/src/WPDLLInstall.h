#pragma once

#include <string>

// Installs the wallpaper product's library and adds the installed product to the desktop.
class WPDLLInstall {
 public:
  bool run(const std::string& libraryPath);
  // The screensaver with its timeout, the shortcuts and the autostart entry of the installed product.
  bool addToDesk(const std::string& unused);
  bool createShortCutLink(const std::wstring& installFolder);
};
