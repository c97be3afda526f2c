#include "vxplatform/testing/control.h"

#include <cstdlib>

#include "vxplatform/paths.h"

namespace vxplatform {

bool hasPlatformRoot() {
  const char* v = std::getenv("VEXO_PLATFORM_ROOT");
  return v && *v;
}

std::string platformRoot() {
  std::string root;
  if (const char* v = std::getenv("VEXO_PLATFORM_ROOT"); v && *v) {
    root = v;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    root = std::string(x) + "/vexo-platform";
  } else {
    // A user without a home gets a root that cannot be made, never a shared folder.
    const std::string home = homeFolder();
    root = (home.empty() ? std::string("/nonexistent") : home) + "/.local/share/vexo-platform";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace vxplatform
