#pragma once

#include <string>

// The current user's desktop values ("Control Panel\Desktop").
class WPSetter {
 public:
  bool setDesktopValue(const std::wstring& name, const std::wstring& text);
};
