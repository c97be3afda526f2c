// Whether a window system can be reached before Qt tries it (Qt aborts the process when its
// platform plug-in cannot connect).
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>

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
// and abstract sockets are handled exactly as Qt will.
bool xServerReachable() {
  if (!envSet("DISPLAY")) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reachable = !xcb_connection_has_error(connection);
  xcb_disconnect(connection);  // also frees a connection that failed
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

bool displayComposesWindows() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  bool composed = false;
  if (!xcb_connection_has_error(connection)) {
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
      composed = owner && owner->owner != XCB_WINDOW_NONE;
      std::free(owner);
    }
    std::free(atom);
  }
  xcb_disconnect(connection);
  return composed;
}

bool useOffscreenWithoutDisplay() {
  if (displayReachable()) return false;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}

bool useWindowlessPlatform() {
  if (envSet("QT_QPA_PLATFORM")) return false;
  setenv("QT_QPA_PLATFORM", "minimal", 1);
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
