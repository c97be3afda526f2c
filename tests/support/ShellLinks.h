#pragma once
// Shortcuts as the platform's ShellLink object reads them back.

#include <string>

#include "win/windows.h"

namespace vxtest {

struct LinkFields {
  HRESULT loaded = E_FAIL;
  HRESULT pathResult = E_FAIL;
  std::wstring path, arguments, description;
  int show = 0;
};

LinkFields readLink(const std::wstring& link);

}  // namespace vxtest
