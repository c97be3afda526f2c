#include "win/libloader.h"

#include <dlfcn.h>
#include <link.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "modules/modules_internal.h"
#include "vxplatform/testing/modules.h"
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
  if (!name.empty() && name.find('.') == std::string::npos) name += ".dll";
  return name;
}

struct SystemModule {
  std::string name;
  std::vector<vxplatform::SystemExport> exports;
};

// Module handles of the stand-ins: addresses of these objects, never a loaded image's base.
const std::vector<SystemModule>& systemModules() {
  // Built once on first use and never resized: the element addresses serve as handles and must not
  // move.
  static const std::vector<SystemModule> modules = {
      {"user32.dll", vxplatform::user32Exports()},     {"kernel32.dll", vxplatform::kernel32Exports()},
      {"psapi.dll", vxplatform::psapiExports()},       {"ntdll.dll", vxplatform::ntdllExports()},
      {"inetmib1.dll", vxplatform::inetmib1Exports()}, {"dwmapi.dll", vxplatform::dwmapiExports()}};
  return modules;
}

// Compares addresses without reading through the handle, so any value may be passed; null gives
// null.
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

std::mutex g_installedMutex;
// Allocated and never freed, so it can still be used while static objects are destroyed.
std::set<std::string>& notInstalled() {
  static auto* modules = new std::set<std::string>{"inetmib1.dll"};
  return *modules;
}

bool isInstalled(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_installedMutex);
  return notInstalled().count(key) == 0;
}

}  // namespace

namespace vxplatform {

// The name is normalized first, so "InetMib1" and "inetmib1.dll" are one entry. Handles given out
// earlier still work in GetProcAddress, which does not ask isInstalled.
void setSystemModuleInstalled(const std::string& module, bool installed) {
  std::lock_guard<std::mutex> lock(g_installedMutex);
  if (installed) {
    notInstalled().erase(moduleKey(module));
  } else {
    notInstalled().insert(moduleKey(module));
  }
}

HMODULE systemModule(const std::string& name) {
  const std::string key = moduleKey(name);
  if (!isInstalled(key)) return nullptr;
  for (const auto& m : systemModules()) {
    if (m.name == key) return reinterpret_cast<HMODULE>(const_cast<SystemModule*>(&m));
  }
  return nullptr;
}

// The module part is normalized but the function part keeps its case: "USER32" and "GetDC" give
// the key "user32.dll!GetDC". Lookups made later see the change.
void setSystemFunctionPresent(const std::string& module, const std::string& function, bool present) {
  std::lock_guard<std::mutex> lock(g_missingMutex);
  const std::string key = moduleKey(module) + "!" + function;
  if (present) {
    missingExports().erase(key);
  } else {
    missingExports().insert(key);
  }
}

// Brings back hidden functions; which modules are installed is left as it was.
void resetSystemFunctions() {
  std::lock_guard<std::mutex> lock(g_missingMutex);
  missingExports().clear();
}

}  // namespace vxplatform

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name && *name) {
    if (HMODULE m = vxplatform::systemModule(name)) return m;
  }
  std::wstring wide = name ? vxplatform::utf8ToWide(name) : std::wstring();
  // Null must stay null here, as it asks for the program.
  return GetModuleHandleW(name ? wide.c_str() : nullptr);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // A pointer value below 0x10000 is an ordinal and not text, so this is tested before the name is
  // read.
  const uintptr_t ordinal = reinterpret_cast<uintptr_t>(name);
  if (ordinal < 0x10000) {
    // By ordinal: the stand-in modules' exports only.
    const SystemModule* m = moduleOfHandle(module);
    // Ordinal 0 marks exports known by name only, so it must not match them.
    if (m && ordinal != 0) {
      for (const auto& e : m->exports) {
        if (e.ordinal == ordinal && !isMissing(m->name, e.name)) return e.address;
      }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (const SystemModule* m = moduleOfHandle(module)) {
    for (const auto& e : m->exports) {
      if (e.name == std::string(name)) {
        if (isMissing(m->name, name)) break;
        return e.address;
      }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::string path;
  bool isProgram = true;
  if (module && !vxplatform::loadedImage(module, path, isProgram)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so a lookup never loads one.
  // A null module kept isProgram true and searches the program's global scope.
  void* image = isProgram ? dlopen(nullptr, RTLD_LAZY) : dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!image) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(image, name);
  // Drops the reference dlopen just added. The symbol stays usable while the image remains loaded
  // through its earlier references.
  dlclose(image);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

namespace {

// Libraries loaded by LoadLibraryW, by module handle; one entry per load.
std::mutex g_loadedMutex;
std::multimap<HMODULE, void*>& loadedLibraries() {
  static auto* m = new std::multimap<HMODULE, void*>();
  return *m;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (HMODULE system = vxplatform::systemModule(vxplatform::wideToUtf8(fileName))) return system;
  std::string path = vxplatform::wideToUtf8(fileName);
  for (auto& c : path) {
    if (c == '\\') c = '/';
  }
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  link_map* map = nullptr;
  HMODULE module = nullptr;
  // l_ld points into the image itself, so the address lookup gives the same base that
  // GetModuleHandleW returns.
  if (lib && dlinfo(lib, RTLD_DI_LINKMAP, &map) == 0 && map) module = vxplatform::moduleFromAddress(map->l_ld);
  if (!module) {
    if (lib) dlclose(lib);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_loadedMutex);
  // Loading one library twice gives the same handle and two entries, so it takes two FreeLibrary
  // calls to release it.
  loadedLibraries().emplace(module, lib);
  SetLastError(ERROR_SUCCESS);
  return module;
}

BOOL FreeLibrary(HMODULE module) {
  if (moduleOfHandle(module)) return TRUE;
  void* lib = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_loadedMutex);
    auto it = loadedLibraries().find(module);
    if (it == loadedLibraries().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    lib = it->second;
    loadedLibraries().erase(it);
  }
  // Done after the lock is released, because closing can run the library's destructors, and these
  // may call back into LoadLibraryW or FreeLibrary.
  dlclose(lib);
  return TRUE;
}
