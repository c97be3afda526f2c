#include "vxplatform/testing/control.h"

#include <cstdlib>

namespace vxplatform {

bool hasPlatformRoot() {
  const char* v = std::getenv("VEXO_PLATFORM_ROOT");
  return v && *v;
}

std::string platformRoot() {
  std::string root;
  if (const char* v = std::getenv("VEXO_PLATFORM_ROOT"); v && *v) {
    root = v;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    root = std::string(x) + "/vexo-platform";
  } else {
    const char* h = std::getenv("HOME");
    root = std::string(h && *h ? h : "/tmp") + "/.local/share/vexo-platform";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace vxplatform
