/*
 * Answers module and function lookups for a few built-in system modules and for images that are
 * really loaded. Names are reduced to a key and matched against a fixed table, whose entry
 * addresses serve as module handles; GetProcAddress uses the handle to choose between that table
 * and dlsym. A mutex-guarded set of hidden functions lets callers make a built-in export look
 * absent.
 */
#include "win/libloader.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "modules_internal.h"
#include "vxplatform/modules.h"
#include "vxplatform/text.h"
#include "win/error.h"
#include "win/kernel.h"

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "C:\Windows\System32\USER32.DLL" -> "user32.dll"; a name without extension gets ".dll".
std::string moduleKey(std::string name) {
  for (auto& c : name) {
    if (c == '\\') c = '/';
  }
  name = lower(name.substr(name.find_last_of('/') + 1));
  // Any dot counts as an extension, so "foo.bar" stays as it is. A path that ends in a slash gives
  // an empty key, which matches no module.
  if (!name.empty() && name.find('.') == std::string::npos) name += ".dll";
  return name;
}

struct SystemModule {
  std::string name;
  std::vector<vxplatform::SystemExport> exports;
};

// Module handles of the stand-ins: addresses of these objects, never a loaded image's base.
const std::vector<SystemModule>& systemModules() {
  // Built once and never changed, because a reallocation would move the entries and invalidate
  // handles already given out.
  static const std::vector<SystemModule> modules = {{"user32.dll", vxplatform::user32Exports()},
                                                      {"kernel32.dll", vxplatform::kernel32Exports()}};
  return modules;
}

const SystemModule* moduleOfHandle(HMODULE module) {
  for (const auto& m : systemModules()) {
    if (reinterpret_cast<HMODULE>(const_cast<SystemModule*>(&m)) == module) return &m;
  }
  return nullptr;
}

std::mutex g_missingMutex;
std::set<std::string>& missingExports() {
  static std::set<std::string> missing;  // "module!function"
  return missing;
}

bool isMissing(const std::string& module, const std::string& function) {
  std::lock_guard<std::mutex> lock(g_missingMutex);
  return missingExports().count(module + "!" + function) != 0;
}

}  // namespace

namespace vxplatform {

HMODULE systemModule(const std::string& name) {
  const std::string key = moduleKey(name);
  for (const auto& m : systemModules()) {
    if (m.name == key) return reinterpret_cast<HMODULE>(const_cast<SystemModule*>(&m));
  }
  return nullptr;
}

// Hides or restores an export for later lookups; pointers already fetched keep working. The module
// name is normalised but the function name must match exactly. Presence cannot add a function that
// the table lacks.
void setSystemFunctionPresent(const std::string& module, const std::string& function, bool present) {
  std::lock_guard<std::mutex> lock(g_missingMutex);
  const std::string key = moduleKey(module) + "!" + function;
  if (present) {
    missingExports().erase(key);
  } else {
    missingExports().insert(key);
  }
}

void resetSystemFunctions() {
  std::lock_guard<std::mutex> lock(g_missingMutex);
  missingExports().clear();
}

}  // namespace vxplatform

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name && *name) {
    // Built-in modules are tried first; other names, the empty one and null go on to the wide
    // version.
    if (HMODULE m = vxplatform::systemModule(name)) return m;
  }
  std::wstring wide = name ? vxplatform::utf8ToWide(name) : std::wstring();
  return GetModuleHandleW(name ? wide.c_str() : nullptr);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // Lookups by ordinal are not supported.
  if (!name || reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (const SystemModule* m = moduleOfHandle(module)) {
    for (const auto& e : m->exports) {
      if (e.name == std::string(name)) {
        // A hidden function leaves the loop and ends in the same error as an unknown one.
        if (isMissing(m->name, name)) break;
        return e.address;
      }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::string path;
  bool isProgram = true;
  // A null module skips this check and means the program itself.
  if (module && !vxplatform::loadedImage(module, path, isProgram)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOLOAD only finds a library that is already loaded, so a lookup does not load one as a
  // side effect.
  void* image = isProgram ? dlopen(nullptr, RTLD_LAZY) : dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!image) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(image, name);
  // Gives back just the reference that dlopen added; the image stays loaded through its other
  // references.
  dlclose(image);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}
