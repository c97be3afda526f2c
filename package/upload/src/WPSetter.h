#pragma once

#include <string>

// The current user's desktop values ("Control Panel\Desktop") and wallpaper.
class WPSetter {
 public:
  bool setDesktopValue(const std::wstring& name, const std::wstring& text);
  // Sets the wallpaper to the picture (UTF-8 path): the Active Desktop on Windows 7 for a path
  // without ".jpg", the system parameter otherwise.
  void set(const std::string& picturePath);
  void applyWallpaperEx(const std::wstring& picturePath, int style);
};
