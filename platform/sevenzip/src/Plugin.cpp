#include "Plugin.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "7zip/Archive/IArchive.h"
#include "7zip/IPassword.h"
#include "7zip/SystemPlugin.h"

// AddressSanitizer and ThreadSanitizer refuse a library loaded with RTLD_DEEPBIND: under either, the plug-in is
// loaded without it, once no name of the program would take the place of one of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VX_SEVENZIP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VX_SEVENZIP_ASAN 1
#endif
#endif

namespace sevenzip {

struct Plugin::Functions {
  HRESULT (*createObject)(const GUID* clsid, const GUID* iid, void** object) = nullptr;
  HRESULT (*getModuleProp)(PROPID id, PROPVARIANT* value) = nullptr;
  HRESULT (*getNumberOfMethods)(UInt32* count) = nullptr;
  HRESULT (*getMethodProperty)(UInt32 index, PROPID id, PROPVARIANT* value) = nullptr;
  HRESULT (*getNumberOfFormats)(UInt32* count) = nullptr;
  HRESULT (*getHandlerProperty2)(UInt32 index, PROPID id, PROPVARIANT* value) = nullptr;
  BSTR (*sysAllocStringLen)(const OLECHAR* text, UINT length) = nullptr;
  void (*sysFreeString)(BSTR text) = nullptr;
  UINT (*sysStringByteLen)(BSTR text) = nullptr;
};

namespace {

constexpr const char* kDefaultPath = "/usr/lib/p7zip/7z.so";
// The 7z format's handler class.
constexpr GUID kClsid7z = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

// GetModuleProp ids and the interface type the declarations here are made for.
constexpr PROPID kModuleInterfaceType = 0;
constexpr PROPID kModuleVersion = 1;
constexpr UInt32 kInterfaceWithoutVirtualDestructor = 0;
// The interface type is told since 23.01.
constexpr UInt32 kLowestVersion = 23u << 16 | 1u;

// GetMethodProperty ids; GetHandlerProperty2 ids.
constexpr PROPID kMethodId = 0;
constexpr PROPID kMethodDecoderIsAssigned = 7;
constexpr PROPID kMethodEncoderIsAssigned = 8;
constexpr PROPID kFormatName = 0;
constexpr PROPID kFormatClassId = 1;

// The coders the payloads use: LZMA, BCJ (x86) and BCJ2.
constexpr UInt64 kNeededMethods[] = {0x030101, 0x03030103, 0x0303011B};

struct NamedIid {
  const char* name;
  const IID* iid;
};

// Every interface passed between the plug-in and the programs.
const NamedIid kIids[] = {
    {"IID_IUnknown", &IID_IUnknown},
    {"IID_IProgress", &IID_IProgress},
    {"IID_ISequentialInStream", &IID_ISequentialInStream},
    {"IID_ISequentialOutStream", &IID_ISequentialOutStream},
    {"IID_IInStream", &IID_IInStream},
    {"IID_IOutStream", &IID_IOutStream},
    {"IID_IStreamGetSize", &IID_IStreamGetSize},
    {"IID_ICryptoGetTextPassword", &IID_ICryptoGetTextPassword},
    {"IID_ISetProperties", &IID_ISetProperties},
    {"IID_IArchiveOpenCallback", &IID_IArchiveOpenCallback},
    {"IID_IArchiveExtractCallback", &IID_IArchiveExtractCallback},
    {"IID_IInArchive", &IID_IInArchive},
    {"IID_IArchiveUpdateCallback", &IID_IArchiveUpdateCallback},
    {"IID_IArchiveUpdateCallback2", &IID_IArchiveUpdateCallback2},
    {"IID_IOutArchive", &IID_IOutArchive},
};

void logRefusal(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "7-Zip plug-in %s not used (%s): the built-in 7z code takes its place.\n", path.c_str(),
               why.c_str());
}

template <typename F>
bool bind(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

#ifdef VX_SEVENZIP_ASAN
// Names the program may define too with the same meaning: the interface ids (their values are
// compared), the thread's last error and the tick count.
bool sharedMeaning(const std::string& name) {
  return name.compare(0, 4, "IID_") == 0 || name == "GetLastError" || name == "SetLastError" ||
         name == "_Z12GetTickCountv";
}

// The names a shared object defines for others, from its dynamic symbol table.
bool definedNames(const std::string& path, std::vector<std::string>& names) {
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shnum > 4096) {
    return false;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  file.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!file.read(reinterpret_cast<char*>(sections.data()),
                 static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)))) {
    return false;
  }
  constexpr std::uint64_t kMaxTable = 64u << 20;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM) continue;
    if (section.sh_link >= sections.size() || section.sh_entsize != sizeof(Elf64_Sym)) return false;
    const Elf64_Shdr& strings = sections[section.sh_link];
    if (section.sh_size > kMaxTable || strings.sh_size > kMaxTable) return false;
    std::vector<Elf64_Sym> symbols(section.sh_size / sizeof(Elf64_Sym));
    std::string text(strings.sh_size, '\0');
    file.seekg(static_cast<std::streamoff>(section.sh_offset));
    if (!file.read(reinterpret_cast<char*>(symbols.data()),
                   static_cast<std::streamsize>(symbols.size() * sizeof(Elf64_Sym)))) {
      return false;
    }
    file.seekg(static_cast<std::streamoff>(strings.sh_offset));
    if (!file.read(&text[0], static_cast<std::streamsize>(text.size()))) return false;
    for (const Elf64_Sym& symbol : symbols) {
      const unsigned bindKind = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (bindKind != STB_GLOBAL && bindKind != STB_WEAK)) continue;
      if (symbol.st_name >= text.size()) return false;
      names.emplace_back(text.c_str() + symbol.st_name);
    }
    return true;
  }
  return false;
}

// Where the program already defines a name the plug-in defines, the plug-in's own calls reach
// the program's (the plug-in is loaded without deep binding under AddressSanitizer, which
// refuses it). Returns the names that would change the plug-in's meaning; empty when none.
std::string foreignNames(void* library, const std::string& path) {
  std::vector<std::string> names;
  if (!definedNames(path, names)) return "its symbol table could not be read";
  std::string found;
  for (const std::string& name : names) {
    void* own = dlsym(library, name.c_str());
    void* global = dlsym(RTLD_DEFAULT, name.c_str());
    if (!global || global == own || sharedMeaning(name)) continue;
    if (found.size() > 200) {
      found += " ...";
      break;
    }
    found += found.empty() ? name : " " + name;
  }
  return found;
}

#endif

}  // namespace

const Plugin* Plugin::active() {
  static const Plugin* const plugin = load();
  if (!plugin) return nullptr;
  const char* setting = std::getenv("VX_7Z_PLUGIN");
  if (setting && std::strcmp(setting, "off") == 0) return nullptr;
  return plugin;
}

const Plugin* Plugin::load() {
  const char* setting = std::getenv("VX_7Z_PLUGIN");
  std::string path = kDefaultPath;
  if (setting && std::strchr(setting, '/')) path = setting;

  int flags = RTLD_NOW | RTLD_LOCAL;
#ifndef VX_SEVENZIP_ASAN
  flags |= RTLD_DEEPBIND;
#endif
  void* library = dlopen(path.c_str(), flags);
  if (!library) {
    const char* error = dlerror();
    logRefusal(path, error ? error : "it cannot be loaded");
    return nullptr;
  }
  auto refuse = [&](const std::string& why) -> const Plugin* {
    logRefusal(path, why);
    dlclose(library);
    return nullptr;
  };

  auto* functions = new Functions();
  struct Owner {
    Functions* f;
    ~Owner() { delete f; }
  } owner{functions};
  if (!bind(library, "CreateObject", functions->createObject) ||
      !bind(library, "GetModuleProp", functions->getModuleProp) ||
      !bind(library, "GetNumberOfMethods", functions->getNumberOfMethods) ||
      !bind(library, "GetMethodProperty", functions->getMethodProperty) ||
      !bind(library, "GetNumberOfFormats", functions->getNumberOfFormats) ||
      !bind(library, "GetHandlerProperty2", functions->getHandlerProperty2) ||
      !bind(library, "SysAllocStringLen", functions->sysAllocStringLen) ||
      !bind(library, "SysFreeString", functions->sysFreeString) ||
      !bind(library, "SysStringByteLen", functions->sysStringByteLen)) {
    return refuse("a function of its interface is missing");
  }

#ifdef VX_SEVENZIP_ASAN
  const std::string foreign = foreignNames(library, path);
  if (!foreign.empty()) return refuse("names of the program would take the place of its own: " + foreign);
#endif

  PROPVARIANT value;
  PropVariantInit(&value);
  if (functions->getModuleProp(kModuleInterfaceType, &value) != S_OK || value.vt != VT_UI4 ||
      value.ulVal != kInterfaceWithoutVirtualDestructor) {
    return refuse("its IUnknown is not of the form declared here");
  }
  PropVariantInit(&value);
  if (functions->getModuleProp(kModuleVersion, &value) != S_OK || value.vt != VT_UI4 ||
      value.ulVal < kLowestVersion) {
    return refuse("its version is older than 23.01");
  }
  const UInt32 version = value.ulVal;

  for (const NamedIid& named : kIids) {
    const auto* theirs = static_cast<const IID*>(dlsym(library, named.name));
    if (!theirs || std::memcmp(theirs, named.iid, sizeof(IID)) != 0) {
      return refuse(std::string("its ") + named.name + " differs");
    }
  }

  // A value the plug-in filled in, freed by its allocator.
  auto clear = [functions](PROPVARIANT& v) {
    if (v.vt == VT_BSTR) functions->sysFreeString(v.bstrVal);
    PropVariantInit(&v);
  };

  UInt32 count = 0;
  bool has7z = false;
  if (functions->getNumberOfFormats(&count) != S_OK) count = 0;
  for (UInt32 i = 0; i < count && !has7z; ++i) {
    PROPVARIANT name;
    PROPVARIANT classId;
    PropVariantInit(&name);
    PropVariantInit(&classId);
    if (functions->getHandlerProperty2(i, kFormatName, &name) == S_OK && name.vt == VT_BSTR && name.bstrVal &&
        std::wcscmp(name.bstrVal, L"7z") == 0 &&
        functions->getHandlerProperty2(i, kFormatClassId, &classId) == S_OK && classId.vt == VT_BSTR &&
        classId.bstrVal && functions->sysStringByteLen(classId.bstrVal) == sizeof(GUID) &&
        std::memcmp(classId.bstrVal, &kClsid7z, sizeof(GUID)) == 0) {
      has7z = true;
    }
    clear(name);
    clear(classId);
  }
  if (!has7z) return refuse("it has no 7z format of the class known here");

  if (functions->getNumberOfMethods(&count) != S_OK) count = 0;
  for (const UInt64 needed : kNeededMethods) {
    bool found = false;
    for (UInt32 i = 0; i < count && !found; ++i) {
      PROPVARIANT id;
      PROPVARIANT encoder;
      PROPVARIANT decoder;
      PropVariantInit(&id);
      PropVariantInit(&encoder);
      PropVariantInit(&decoder);
      if (functions->getMethodProperty(i, kMethodId, &id) == S_OK && id.vt == VT_UI8 &&
          id.uhVal.QuadPart == needed &&
          functions->getMethodProperty(i, kMethodEncoderIsAssigned, &encoder) == S_OK &&
          functions->getMethodProperty(i, kMethodDecoderIsAssigned, &decoder) == S_OK) {
        found = encoder.vt == VT_BOOL && encoder.boolVal != VARIANT_FALSE && decoder.vt == VT_BOOL &&
                decoder.boolVal != VARIANT_FALSE;
      }
      clear(id);
      clear(encoder);
      clear(decoder);
    }
    if (!found) {
      char text[64];
      std::snprintf(text, sizeof text, "it has no coder %llX", static_cast<unsigned long long>(needed));
      return refuse(text);
    }
  }

  auto* plugin = new Plugin();
  plugin->m_library = library;
  plugin->m_functions = functions;
  plugin->m_version = version;
  owner.f = nullptr;
  return plugin;
}

HRESULT Plugin::createHandler(const IID& iid, void** object) const {
  if (!object) return E_POINTER;
  *object = nullptr;
  return m_functions->createObject(&kClsid7z, &iid, object);
}

BSTR Plugin::allocString(const wchar_t* text, UINT length) const { return m_functions->sysAllocStringLen(text, length); }

void Plugin::clearValue(PROPVARIANT& value) const {
  if (value.vt == VT_BSTR) m_functions->sysFreeString(value.bstrVal);
  PropVariantInit(&value);
}

HRESULT Plugin::takeValue(PROPVARIANT& value, PROPVARIANT* out) const {
  PropVariantInit(out);
  if (value.vt != VT_BSTR) {
    *out = value;
    PropVariantInit(&value);
    return S_OK;
  }
  if (value.bstrVal) {
    out->bstrVal = SysAllocStringLen(value.bstrVal, m_functions->sysStringByteLen(value.bstrVal) / sizeof(OLECHAR));
    if (!out->bstrVal) {
      clearValue(value);
      return E_OUTOFMEMORY;
    }
  }
  out->vt = VT_BSTR;
  clearValue(value);
  return S_OK;
}

HRESULT Plugin::copyValueIn(const PROPVARIANT& value, PROPVARIANT& out) const {
  PropVariantInit(&out);
  if (value.vt != VT_BSTR) {
    if (value.vt == VT_LPSTR || value.vt == VT_LPWSTR || value.vt == VT_CLSID) return E_INVALIDARG;
    out = value;
    return S_OK;
  }
  if (value.bstrVal) {
    out.bstrVal = allocString(value.bstrVal, SysStringLen(value.bstrVal));
    if (!out.bstrVal) return E_OUTOFMEMORY;
  }
  out.vt = VT_BSTR;
  return S_OK;
}

}  // namespace sevenzip

namespace sevenzip {

bool pluginInUse() { return Plugin::active() != nullptr; }

UInt32 pluginVersion() {
  const Plugin* plugin = Plugin::active();
  return plugin ? plugin->version() : 0;
}

}  // namespace sevenzip
