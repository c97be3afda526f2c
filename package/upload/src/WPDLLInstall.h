#pragma once

#include <string>

// Installs the wallpaper product's library through its "install" entry point.
class WPDLLInstall {
 public:
  bool run(const std::string& libraryPath);
};
