// Whether a window system can be reached before Qt tries it (Qt aborts the process when its
// platform plug-in cannot connect).
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vxplatform/display.h"

namespace vxplatform {

namespace {

bool envSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Connects to $DISPLAY through libxcb, the library Qt's X platform uses, so names, authorisation
// and abstract sockets are handled exactly as Qt will. No libxcb means Qt cannot use X either.
bool xServerReachable() {
  if (!envSet("DISPLAY")) return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool reachable = false;
  if (connect && hasError && disconnect) {
    void* connection = connect(nullptr, nullptr);
    if (connection) {
      reachable = hasError(connection) == 0;
      disconnect(connection);  // also frees a connection that failed
    }
  }
  dlclose(xcb);
  return reachable;
}

bool waylandSocketExists() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (!display || !*display) return false;
  std::string path = display;
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    path = std::string(runtime) + "/" + path;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

bool displayReachable() {
  return envSet("QT_QPA_PLATFORM") || xServerReachable() || waylandSocketExists();
}

bool useOffscreenWithoutDisplay() {
  if (displayReachable()) return false;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}

bool requireDisplay(const char* program) {
  if (displayReachable()) return true;
  std::fprintf(stderr,
               "%s: no display to show windows on (DISPLAY and WAYLAND_DISPLAY are unset or cannot be reached); "
               "set QT_QPA_PLATFORM to choose a platform\n",
               program);
  return false;
}

}  // namespace vxplatform
