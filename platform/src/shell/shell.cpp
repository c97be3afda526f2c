/*
 * Answers where the special folders are and offers a few path helpers. folderFor asks three
 * sources in order: an override set through setSpecialFolder or setSpecialFolderFails, then a
 * fixed name below the platform root if one is set, then the user's XDG folders. It returns UTF-8,
 * with an empty string meaning failure, and the two SHGetFolderPath functions convert that and
 * check its length. The overrides are shared by all threads and guarded by g_mutex.
 */
#include "win/shell.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#include "core/posix_file.h"
#include "vxplatform/paths.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/text.h"
#include "win/error.h"
#include "win/fileapi.h"
#include "win/strconv.h"

namespace {

// The two flags are independent, and fails wins over a path. With neither set the entry has no
// effect and the normal lookup goes on.
struct FolderOverride {
  bool fails = false;
  bool hasPath = false;
  std::string path;
};

std::mutex g_mutex;
std::map<int, FolderOverride>& overrides() {
  static auto* m = new std::map<int, FolderOverride>();
  return *m;
}

// An XDG folder variable counts only when it names an absolute path.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && v[0] == '/') ? std::string(v) : fallback;
}

// A user without a home has folders that cannot be made, never shared ones.
std::string home() {
  const std::string folder = vxplatform::homeFolder();
  return folder.empty() ? std::string("/nonexistent") : folder;
}

std::string xdgDataHome() { return envOr("XDG_DATA_HOME", home() + "/.local/share"); }

// Reads a folder from ~/.config/user-dirs.dirs (XDG_<NAME>_DIR="$HOME/...").
std::string xdgUserDir(const char* name, const std::string& fallback) {
  std::string text;
  // A missing or unreadable file is no error; the fallback is used.
  if (!vxplatform::detail::readFile(envOr("XDG_CONFIG_HOME", home() + "/.config") + "/user-dirs.dirs", text)) {
    return fallback;
  }
  const std::string key = std::string("XDG_") + name + "_DIR=";
  static const std::string kHomeVariable = "$HOME";
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string s = text.substr(start, end - start);
    start = end + 1;
    // The key has to start the line, so comments and indented lines don't match. A line shorter
    // than the key compares as different.
    if (s.compare(0, key.size(), key) != 0) continue;
    s = s.substr(key.size());
    while (!s.empty() && s.back() == '\r') s.pop_back();
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    // Only a leading $HOME is expanded: "$HOME/Videos" becomes the home folder followed by
    // /Videos. The quotes have to be removed first, or the prefix would not match.
    if (s.compare(0, kHomeVariable.size(), kHomeVariable) == 0) s = home() + s.substr(kHomeVariable.size());
    // The first matching line decides, even when its value is empty.
    return s.empty() ? fallback : s;
  }
  return fallback;
}

// Name of each folder below the platform root.
const char* rootedName(int csidl) {
  switch (csidl) {
    case CSIDL_APPDATA: return "AppData/Roaming";
    case CSIDL_LOCAL_APPDATA: return "AppData/Local";
    case CSIDL_COMMON_APPDATA: return "ProgramData";
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return "Desktop";
    case CSIDL_COMMON_DESKTOPDIRECTORY: return "Public/Desktop";
    case CSIDL_PROGRAMS: return "AppData/Roaming/Start Menu/Programs";
    case CSIDL_COMMON_PROGRAMS: return "ProgramData/Start Menu/Programs";
    case CSIDL_COMMON_STARTMENU: return "ProgramData/Start Menu";
    case CSIDL_STARTUP: return "AppData/Roaming/Start Menu/Programs/Startup";
    case CSIDL_PERSONAL: return "Documents";
    case CSIDL_MYVIDEO: return "Videos";
    // The empty name means the root itself, whereas null means the folder is unknown; folderFor
    // tells the two apart.
    case CSIDL_PROFILE: return "";
    case CSIDL_PROGRAM_FILES: return "Program Files";
    case CSIDL_PROGRAM_FILESX86: return "Program Files (x86)";
    case CSIDL_WINDOWS: return "Windows";
    case CSIDL_SYSTEM: return "Windows/System32";
    default: return nullptr;
  }
}

// The folder as the user's own desktop names it, when the platform root is not set.
std::string userFolder(int csidl) {
  switch (csidl) {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: return xdgDataHome();
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return xdgUserDir("DESKTOP", home() + "/Desktop");
    case CSIDL_PERSONAL: return xdgUserDir("DOCUMENTS", home() + "/Documents");
    case CSIDL_MYVIDEO: return xdgUserDir("VIDEOS", home() + "/Videos");
    case CSIDL_PROFILE: return home();
    case CSIDL_PROGRAMS: return xdgDataHome() + "/applications";
    case CSIDL_STARTUP: return envOr("XDG_CONFIG_HOME", home() + "/.config") + "/autostart";
    // Folders without a counterpart on the user's desktop, such as Program Files, go below the
    // platform root here too.
    default: {
      const char* name = rootedName(csidl);
      return name ? vxplatform::platformRoot() + "/" + name : std::string();
    }
  }
}

// The folder for csidl, or empty when there is none.
std::string folderFor(int csidl) {
  // The create flag travels inside csidl, so it is removed before any comparison.
  int base = csidl & ~CSIDL_FLAG_CREATE;
  {
    // The block releases the lock before the folders are looked up and made on disk.
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = overrides().find(base);
    if (it != overrides().end()) {
      if (it->second.fails) return std::string();
      // An override path is returned as it is; the folder is not created even when the create flag
      // is given.
      if (it->second.hasPath) return it->second.path;
    }
  }
  std::string path;
  if (vxplatform::hasPlatformRoot()) {
    const char* name = rootedName(base);
    if (!name) return std::string();
    path = vxplatform::platformRoot();
    // With the root /r, CSIDL_MYVIDEO gives /r/Videos, while CSIDL_PROFILE gives /r without a
    // trailing slash.
    if (*name) path += std::string("/") + name;
    // These folders always exist on a real system.
    vxplatform::detail::makeFolders(path);
  } else {
    path = userFolder(base);
    if (!path.empty() && (csidl & CSIDL_FLAG_CREATE)) vxplatform::detail::makeFolders(path);
  }
  return path;
}

}  // namespace

namespace vxplatform {

// Pass csidl without CSIDL_FLAG_CREATE, because folderFor looks it up with that flag removed. An
// earlier request to fail stays in force.
void setSpecialFolder(int csidl, const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& o = overrides()[csidl];
  o.hasPath = true;
  o.path = path;
}

void setSpecialFolderFails(int csidl, bool fails) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Turning the failure off brings back a path set earlier, since only this flag changes.
  overrides()[csidl].fails = fails;
}

void clearSpecialFolders() {
  std::lock_guard<std::mutex> lock(g_mutex);
  overrides().clear();
}

}  // namespace vxplatform

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  std::wstring w = vxplatform::utf8ToWide(folderFor(csidl));
  // The caller's buffer is taken to hold MAX_PATH elements, terminator included, so a length equal
  // to MAX_PATH is already too long. On failure it gets an empty string.
  if (w.empty() || w.size() >= MAX_PATH) {
    path[0] = L'\0';
    return E_FAIL;
  }
  std::wcscpy(path, w.c_str());
  return S_OK;
}

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) {
  if (!path) return E_INVALIDARG;
  std::wstring w = vxplatform::utf8ToWide(folderFor(csidl));
  if (w.empty()) {
    path[0] = '\0';
    return E_FAIL;
  }
  char buf[MAX_PATH * 4];
  // The length -1 makes the conversion include the terminator, so n counts it and may equal
  // MAX_PATH. Converting into a larger local buffer keeps a result that is too long out of the
  // caller's.
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, sizeof(buf), nullptr, nullptr);
  if (n <= 0 || n > MAX_PATH) {
    path[0] = '\0';
    return E_FAIL;
  }
  std::memcpy(path, buf, static_cast<size_t>(n));
  return S_OK;
}

// Returns a pointer to the terminator, so the caller can append there. Either kind of slash counts
// as present, but the one added is "/". An empty path becomes "/".
LPWSTR PathAddBackslashW(LPWSTR path) {
  if (!path) return nullptr;
  size_t n = std::wcslen(path);
  if (n > 0 && (path[n - 1] == L'/' || path[n - 1] == L'\\')) return path + n;
  // Two elements are written, at n and n + 1. A length of 258 just fits a buffer of 260, while 259
  // returns null and leaves the path unchanged.
  if (n + 1 >= MAX_PATH) return nullptr;
  path[n] = L'/';
  path[n + 1] = L'\0';
  return path + n + 1;
}

// Folders count as existing too, since it is enough that attributes can be read. Null and empty
// paths give false without a lookup.
BOOL PathFileExistsW(LPCWSTR path) { return path && *path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }
