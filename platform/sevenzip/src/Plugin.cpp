/*
 * Loads the 7-Zip plug-in and carries values across its border. The first call of Plugin::active
 * runs load and keeps its result, even a refusal. load examines the file before dlopen, binds the
 * functions, then compares interface type, version, ids, format and coders, and stops with a log
 * line at the first mismatch. Later calls go through the bound functions. Strings change allocator
 * and form on the way: copyValueIn makes them for the plug-in, takeValue turns the plug-in's into
 * the platform's, and clearValue gives them back.
 */
#include "Plugin.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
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

// Filled by bind with addresses inside the library, so they hold only while it stays loaded. load
// refuses a plug-in that lacks one, which is why Plugin's methods call them without a null check.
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

// name is the exported symbol looked up in the plug-in, so its spelling must match exactly; iid
// points at the program's own value.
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
    {"IID_IArchiveUpdateCallbackFile", &IID_IArchiveUpdateCallbackFile},
    {"IID_IOutArchive", &IID_IOutArchive},
};

// The plug-in's 7z code keeps text as UTF-16 code units, one to a wchar_t (it stores the low 16 bits of
// each): a character past U+FFFF crosses as its surrogate pair and comes back joined.
std::wstring splitSurrogates(const wchar_t* text, std::size_t length) {
  std::wstring out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<std::uint32_t>(text[i]);
    // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten bits,
    // 0x200, give 0xDE00. Values above 0x10FFFF have no pair and pass unchanged.
    if (c > 0xFFFF && c <= 0x10FFFF) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += text[i];
    }
  }
  return out;
}

std::wstring joinedSurrogates(const wchar_t* text, std::size_t length) {
  std::wstring out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<std::uint32_t>(text[i]);
    // At the last character next is 0, which is no low surrogate, so an unpaired high one at the
    // end is copied as it is.
    const auto next = i + 1 < length ? static_cast<std::uint32_t>(text[i + 1]) : 0u;
    if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i then passes
      // over the low half just used.
      out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void logRefusal(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "7-Zip plug-in %s not used (%s): the built-in 7z code takes its place.\n", path.c_str(),
               why.c_str());
}

// Why the file cannot be loaded safely, or empty: dlopen maps it as its headers say, so a file cut
// short would fault inside dlopen, and a pipe would never end.
std::string unloadable(const std::string& path) {
  // O_NONBLOCK lets the open of a pipe without a writer return at once, so that the file type test
  // below can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  // Closes the descriptor on every return. The returned text is built before closer is destroyed,
  // so close cannot change the errno it was made from.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is no regular file";
  const auto size = static_cast<std::uint64_t>(st.st_size);
  auto readAt = [fd](void* into, std::size_t n, std::uint64_t at) {
    return ::pread(fd, into, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  };
  // Whether [offset, offset + count * entry) lies within the file.
  auto within = [size](std::uint64_t offset, std::uint64_t count, std::uint64_t entry) {
    // The offset is tested first so that size - offset cannot wrap, and dividing avoids an
    // overflow of count * entry. With size 1000, offset 64 and entries of 56 bytes, 936 / 56 = 16
    // entries fit and a count of 20 is refused.
    if (offset > size || (entry && count > (size - offset) / entry)) return false;
    return true;
  };
  Elf64_Ehdr header{};
  if (size < sizeof header || !readAt(&header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN) {
    return "it is no 64-bit shared object";
  }
#if defined(__x86_64__)
  if (header.e_machine != EM_X86_64) return "it is made for another machine";
#elif defined(__aarch64__)
  if (header.e_machine != EM_AARCH64) return "it is made for another machine";
#endif
  constexpr std::uint16_t kMaxEntries = 4096;
  // The entry size must equal the struct's because the table is read straight into an array of it.
  // The cap on the count bounds the memory a damaged header can ask for.
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > kMaxEntries ||
      !within(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr))) {
    return "it is cut short: its program headers run past its end";
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!readAt(segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff))
    return "its program headers cannot be read";
  // Only p_filesz is compared: a segment may be larger in memory than in the file, the rest being
  // filled with zeros.
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type == PT_LOAD && !within(segment.p_offset, segment.p_filesz, 1))
      return "it is cut short: a segment runs past its end";
  }
  // A shared object can be loaded without a section table, so its absence is accepted; a table
  // that is declared must be whole.
  if (header.e_shnum != 0) {
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum > kMaxEntries ||
        !within(header.e_shoff, header.e_shnum, sizeof(Elf64_Shdr))) {
      return "it is cut short: its section table runs past its end";
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff))
      return "its section table cannot be read";
    for (const Elf64_Shdr& section : sections) {
      // An SHT_NOBITS section, such as .bss, has a size but takes no bytes of the file.
      if (section.sh_type != SHT_NOBITS && !within(section.sh_offset, section.sh_size, 1))
        return "it is cut short: a section runs past its end";
    }
  }
  return std::string();
}

// F comes from the field passed as out, and nothing compares it with the real function: the
// field's signature has to match the plug-in's. A missing symbol leaves out null.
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
  // Works from the section table, so a file without one, which unloadable accepts, gives false
  // here and is refused by way of foreignNames.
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
    // sh_link is the index of the string table that holds the names of these symbols.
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
      // Undefined symbols are the plug-in's imports, and local ones take no part in lookup between
      // libraries, so neither can clash with a name of the program.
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
  // A failure to read the names also returns text, and load takes any text as a reason to refuse.
  std::vector<std::string> names;
  if (!definedNames(path, names)) return "its symbol table could not be read";
  std::string found;
  for (const std::string& name : names) {
    void* own = dlsym(library, name.c_str());
    void* global = dlsym(RTLD_DEFAULT, name.c_str());
    // Equal addresses mean that both lookups reached one definition, for example in a library both
    // use, so nothing is replaced.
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
  // The static is initialised once even when several threads arrive together. A null from a
  // refused load is kept as well, so the file is not tried again.
  static const Plugin* const plugin = load();
  if (!plugin) return nullptr;
  // Read again on each call, so "off" also takes effect after the plug-in is loaded. The path is
  // read in load alone, and a later change of it does nothing.
  const char* setting = std::getenv("VX_7Z_PLUGIN");
  if (setting && std::strcmp(setting, "off") == 0) return nullptr;
  return plugin;
}

const Plugin* Plugin::load() {
  const char* setting = std::getenv("VX_7Z_PLUGIN");
  std::string path = kDefaultPath;
  // The slash tells a path from a switch such as "off", and it also makes dlopen open that very
  // file instead of searching the library directories.
  if (setting && std::strchr(setting, '/')) path = setting;

  const std::string why = unloadable(path);
  if (!why.empty()) {
    logRefusal(path, why);
    return nullptr;
  }
  // RTLD_NOW makes an unresolved function fail here, where the built-in code can still take over,
  // and not at its first call. RTLD_LOCAL keeps the plug-in's names from libraries loaded later.
  int flags = RTLD_NOW | RTLD_LOCAL;
#ifndef VX_SEVENZIP_ASAN
  // Makes the plug-in prefer its own definitions. Names such as SysAllocStringLen exist on both
  // sides with different allocators, and a mix-up would free a block with the wrong one.
  flags |= RTLD_DEEPBIND;
#endif
  void* library = dlopen(path.c_str(), flags);
  if (!library) {
    const char* error = dlerror();
    logRefusal(path, error ? error : "it cannot be loaded");
    return nullptr;
  }
  // For every refusal after dlopen: it unloads the library, so no function or string of the
  // plug-in may be used afterwards.
  auto refuse = [&](const std::string& why) -> const Plugin* {
    logRefusal(path, why);
    dlclose(library);
    return nullptr;
  };

  auto* functions = new Functions();
  // Frees the table on each early return, until the finished Plugin takes it over and f is set to
  // null.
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
  // A virtual destructor in IUnknown would add entries to the virtual table, and calls to the
  // methods after it would land on the wrong functions.
  if (functions->getModuleProp(kModuleInterfaceType, &value) != S_OK || value.vt != VT_UI4 ||
      value.ulVal != kInterfaceWithoutVirtualDestructor) {
    return refuse("its IUnknown is not of the form declared here");
  }
  PropVariantInit(&value);
  // Major stands above minor, so one comparison orders versions: 23.01 is 0x170001, and 22.01,
  // 0x160001, falls below it.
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
  // A failed count is taken as zero, so the loop finds nothing and the plug-in is refused below.
  if (functions->getNumberOfFormats(&count) != S_OK) count = 0;
  for (UInt32 i = 0; i < count && !has7z; ++i) {
    PROPVARIANT name;
    PROPVARIANT classId;
    PropVariantInit(&name);
    PropVariantInit(&classId);
    // The class id arrives as a BSTR holding the GUID's raw bytes, not text. Its byte length is
    // therefore checked before memcmp reads that many bytes.
    if (functions->getHandlerProperty2(i, kFormatName, &name) == S_OK && name.vt == VT_BSTR && name.bstrVal &&
        std::wcscmp(name.bstrVal, L"7z") == 0 &&
        functions->getHandlerProperty2(i, kFormatClassId, &classId) == S_OK && classId.vt == VT_BSTR &&
        classId.bstrVal && functions->sysStringByteLen(classId.bstrVal) == sizeof(GUID) &&
        std::memcmp(classId.bstrVal, &kClsid7z, sizeof(GUID)) == 0) {
      has7z = true;
    }
    // Both were initialised before the queries, so clearing them is right whether or not a query
    // filled them in.
    clear(name);
    clear(classId);
  }
  if (!has7z) return refuse("it has no 7z format of the class known here");

  if (functions->getNumberOfMethods(&count) != S_OK) count = 0;
  for (const UInt64 needed : kNeededMethods) {
    bool found = false;
    // An entry with the right id but no encoder or decoder does not end the search; a later entry
    // with the same id may have both.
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
        // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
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

  // Plugin has no destructor that closes the library, so the code behind its handlers and strings
  // stays mapped after load succeeds.
  auto* plugin = new Plugin();
  plugin->m_library = library;
  plugin->m_functions = functions;
  plugin->m_version = version;
  // Done only once the Plugin holds the table; otherwise owner would delete it on return and leave
  // m_functions dangling.
  owner.f = nullptr;
  return plugin;
}

// object is null after a failure, unless the plug-in itself stores something there. On success the
// caller holds the reference and must release it.
HRESULT Plugin::createHandler(const IID& iid, void** object) const {
  if (!object) return E_POINTER;
  *object = nullptr;
  return m_functions->createObject(&kClsid7z, &iid, object);
}

// length counts OLECHARs, and text is passed as it is: characters past U+FFFF have to be split
// first, as copyValueIn does.
BSTR Plugin::allocString(const wchar_t* text, UINT length) const { return m_functions->sysAllocStringLen(text, length); }

// Only for strings of the plug-in's allocator. The value is empty afterwards, so a second call
// does no harm.
void Plugin::clearValue(PROPVARIANT& value) const {
  if (value.vt == VT_BSTR) m_functions->sysFreeString(value.bstrVal);
  PropVariantInit(&value);
}

// value is empty on return whatever the result, so the caller has nothing left to free. After a
// failure out is empty too.
HRESULT Plugin::takeValue(PROPVARIANT& value, PROPVARIANT* out) const {
  PropVariantInit(out);
  if (value.vt != VT_BSTR) {
    *out = value;
    // The bits now belong to out. The source is emptied without freeing, so that whatever it
    // refers to keeps a single owner.
    PropVariantInit(&value);
    return S_OK;
  }
  if (value.bstrVal) {
    std::wstring text;
    try {
      // The length comes from the string's byte count and not from a terminator, so null
      // characters inside the text are kept.
      text = joinedSurrogates(value.bstrVal, m_functions->sysStringByteLen(value.bstrVal) / sizeof(OLECHAR));
    } catch (const std::bad_alloc&) {
      clearValue(value);
      return E_OUTOFMEMORY;
    }
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!out->bstrVal) {
      clearValue(value);
      return E_OUTOFMEMORY;
    }
  }
  // Set only after the allocation worked, so out never claims a string it lacks. A null string
  // skips the block above and stays a null VT_BSTR.
  out->vt = VT_BSTR;
  clearValue(value);
  return S_OK;
}

// value stays the caller's. A string in out belongs to the plug-in's allocator and has to go back
// through clearValue, not PropVariantClear.
HRESULT Plugin::copyValueIn(const PROPVARIANT& value, PROPVARIANT& out) const {
  PropVariantInit(&out);
  if (value.vt != VT_BSTR) {
    // These types point to memory outside the value. A plain copy would share that memory between
    // two owners, and clearValue frees nothing but BSTRs.
    if (value.vt == VT_LPSTR || value.vt == VT_LPWSTR || value.vt == VT_CLSID) return E_INVALIDARG;
    out = value;
    return S_OK;
  }
  if (value.bstrVal) {
    std::wstring text;
    try {
      text = splitSurrogates(value.bstrVal, SysStringLen(value.bstrVal));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // Keeps the byte length within 32 bits and the cast to UINT exact: with an OLECHAR of 4 bytes
    // the limit is 0x3FFFFFFF characters. The size is tested after splitting, which can lengthen
    // the text.
    if (text.size() > 0xFFFFFFFEu / sizeof(OLECHAR)) return E_OUTOFMEMORY;
    out.bstrVal = allocString(text.data(), static_cast<UINT>(text.size()));
    if (!out.bstrVal) return E_OUTOFMEMORY;
  }
  out.vt = VT_BSTR;
  return S_OK;
}

}  // namespace sevenzip

namespace sevenzip {

// Not a plain query: the first call may load the plug-in and write the refusal to stderr.
bool pluginInUse() { return Plugin::active() != nullptr; }

// 0 stands for no plug-in in use and cannot be mistaken for a version, since load accepts none
// below 23.01, which is 1507329.
UInt32 pluginVersion() {
  const Plugin* plugin = Plugin::active();
  return plugin ? plugin->version() : 0;
}

}  // namespace sevenzip
