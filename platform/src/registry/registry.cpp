/*
 * Keeps a Windows-style registry as one text file per predefined hive in a registry folder below
 * the platform root. A call turns its handle into an OpenKey (hive, path, view and rights),
 * storedPath applies the 32-bit view, and withHive then runs a callback on the hive's tree under a
 * mutex and a lock file. The tree is cached per file and parsed again when the file's identity
 * changes; a callback reports a change through its modified flag, which makes withHive write the
 * whole hive again. Handles hold paths and not pointers into the tree, so they stay usable across
 * a reload. Text is stored as UTF-16LE and converted to and from wchar_t in the query and set
 * calls.
 */
#include "win/registry.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/posix_file.h"
#include "sysinfo/sysinfo_internal.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/process.h"
#include "vxplatform/testing/registry.h"
#include "vxplatform/text.h"
#include "win/shell.h"

namespace {

// ---- names -------------------------------------------------------------------------------

locale_t utf8Locale() {
  // Created once, on first use, and kept for the life of the process. If the locale can't be made
  // this stays null, and fold then handles ASCII letters only.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

// Key and value names compare by their upper-case form.
std::wstring fold(const std::wstring& name) {
  // The folded text is for comparing and for map keys; the spelling the caller gave is kept in the
  // name fields. Folding works element by element, so the length never changes.
  std::wstring out(name);
  locale_t loc = utf8Locale();
  for (auto& c : out) {
    if (loc) {
      c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc));
    } else if (c >= L'a' && c <= L'z') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    }
  }
  return out;
}

// Empty segments are dropped, so leading, trailing and doubled backslashes don't matter: "\A\\B\"
// gives A and B. Null or empty text gives an empty path, which stands for the starting key itself.
std::vector<std::wstring> splitPath(const wchar_t* path) {
  std::vector<std::wstring> out;
  if (!path) return out;
  std::wstring cur;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'\\') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(*p);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// ---- text values -------------------------------------------------------------------------

bool isTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Wide elements to UTF-16LE bytes; code points above the BMP become surrogate pairs.
std::string wideToUtf16Bytes(const wchar_t* text, size_t count) {
  // The count is taken as given, so a terminator is stored only when the caller counts it. U+1F600
  // becomes the units D83D DE00 and then the bytes 3D D8 00 DE.
  const std::u16string units = vxplatform::wideToUtf16(std::wstring(text, count));
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t unit : units) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return out;
}

// UTF-16LE bytes to wide elements; an unpaired surrogate is kept as it is, an odd last byte
// becomes a unit of its own.
std::wstring utf16BytesToWide(const std::string& bytes) {
  // The bytes 41 00 42 give the units 0041 and 0042, the missing high byte being read as zero.
  // Going through unsigned char matters: a negative char would otherwise spread its sign into the
  // upper bits.
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    unsigned lo = static_cast<unsigned char>(bytes[i]);
    unsigned hi = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    units.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  return vxplatform::utf16ToWide(units);
}

// ---- the tree ----------------------------------------------------------------------------

struct Value {
  // The name keeps the spelling it was first stored with, and the data is the stored form:
  // UTF-16LE for text set through RegSetValueExW, the plain bytes for other types. Nothing here
  // promises that text ends in a terminator.
  std::wstring name;
  DWORD type = REG_NONE;
  std::string data;
};

// A node of the tree, which owns its subkeys. Because they sit behind unique_ptr, a Key pointer
// survives the adding of siblings and ends only when the key is erased or the tree is replaced. A
// pointer from value() is weaker: adding to or erasing from values can invalidate it.
struct Key {
  std::wstring name;
  std::vector<Value> values;
  // The map key must be fold(name) of the child it holds, or child() won't find it.
  std::map<std::wstring, std::unique_ptr<Key>> subkeys;  // by folded name

  Key* child(const std::wstring& name) const {
    auto it = subkeys.find(fold(name));
    return it == subkeys.end() ? nullptr : it->second.get();
  }
  // Returns the existing child when the folded names match, leaving its spelling alone: asking for
  // "SOFTWARE" after "Software" yields the same key with created false.
  Key* makeChild(const std::wstring& name, bool& created) {
    // The lookup inserts an empty slot for a new name, which is filled before returning, so no
    // null child is left for writeKey to dereference.
    auto& slot = subkeys[fold(name)];
    created = !slot;
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = name;
    }
    return slot.get();
  }
  // A linear search that folds each stored name. The default value is simply the one whose name is
  // empty.
  Value* value(const std::wstring& name) {
    const std::wstring f = fold(name);
    for (auto& v : values) {
      if (fold(v.name) == f) return &v;
    }
    return nullptr;
  }
};

// Creates nothing, and an empty path returns the root. The pointer is good only while the hive is
// locked, since a later call may parse the file into a new tree.
Key* findKey(Key& root, const std::vector<std::wstring>& path) {
  Key* k = &root;
  for (const auto& seg : path) {
    k = k->child(seg);
    if (!k) return nullptr;
  }
  return k;
}

// ---- the file format ---------------------------------------------------------------------
// "VXREG 1", then for every key a line "[path]" followed by its values as "name"=type:hex.
// Names are UTF-8 with % " [ ] \ = and control characters written as %XX.

const char kHeader[] = "VXREG 1";

// Works on UTF-8 bytes, leaving those from 0x80 up as they are. Escaping line breaks, quotes and
// backslashes is what lets parse split lines and paths before it decodes names. For example "a=b"
// is written as a%3Db.
std::string escapeName(const std::wstring& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string utf8 = vxplatform::wideToUtf8(name);
  std::string out;
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F || c == '%' || c == '"' || c == '[' || c == ']' || c == '\\' || c == '=') {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Accepts both cases because names are escaped in upper case while value data is written in lower
// case. The result -1 marks a character that is no hex digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Escapes stand for bytes, so the raw UTF-8 is put together first and converted at the end;
// decoding them one at a time would break characters of several bytes. %5B gives 5 * 16 + 11 = 91,
// a "[". A "%" without two hex digits after it is kept literally.
std::wstring unescapeName(const std::string& text) {
  std::string raw;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      raw.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
      i += 2;
    } else {
      raw.push_back(text[i]);
    }
  }
  return vxplatform::utf8ToWide(raw);
}

// Takes a path whose segments are already escaped. A key's own values must come straight after its
// heading, before any subkey, because parse adds values to the last heading it saw. A value "a=b"
// of type 4 with the bytes 01 00 becomes "a%3Db"=4:0100.
void writeKey(const Key& key, const std::string& path, std::string& out) {
  out += "[" + path + "]\n";
  static const char hex[] = "0123456789abcdef";
  for (const auto& v : key.values) {
    out += "\"" + escapeName(v.name) + "\"=" + std::to_string(v.type) + ":";
    for (unsigned char c : v.data) {
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
    out += "\n";
  }
  // Subkeys come out in the order of their folded names and values in their stored order, so the
  // same tree always gives the same text.
  for (const auto& entry : key.subkeys) {
    const Key& child = *entry.second;
    writeKey(child, path.empty() ? escapeName(child.name) : path + "\\" + escapeName(child.name), out);
  }
}

// The root is written as "[]", which parse reads back as an empty path.
std::string serialize(const Key& root) {
  std::string out = std::string(kHeader) + "\n";
  writeKey(root, std::string(), out);
  return out;
}

// Replaces whatever root held. Lines that don't fit the format are skipped and don't fail the
// load. Values that come before any heading belong to the root.
void parse(const std::string& text, Key& root) {
  root = Key();
  Key* current = &root;
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The header is skipped when present but not demanded: a first line that differs is handled
    // like any other line.
    if (first) {
      first = false;
      if (line == kHeader) continue;
    }
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string path = line.substr(1, line.size() - 2);
      current = &root;
      size_t p = 0;
      // Splits before unescaping, so an escaped backslash never acts as a separator. For "A\B" of
      // length 3, p goes 0, 2, 4: the segments are A and B, and the loop ends once p passes the
      // length.
      while (p <= path.size() && !path.empty()) {
        size_t q = path.find('\\', p);
        if (q == std::string::npos) q = path.size();
        std::wstring seg = unescapeName(path.substr(p, q - p));
        if (!seg.empty()) {
          bool created = false;
          // Missing parents are made on the way, so a heading doesn't depend on its parent's
          // heading having come first.
          current = current->makeChild(seg, created);
        }
        p = q + 1;
      }
      continue;
    }
    if (line.size() < 4 || line.front() != '"') continue;
    // The first quote after the opening one must end the name, as quotes inside a name are written
    // as %22.
    size_t close = line.find('"', 1);
    if (close == std::string::npos || close + 1 >= line.size() || line[close + 1] != '=') continue;
    size_t colon = line.find(':', close + 2);
    if (colon == std::string::npos) continue;
    Value v;
    v.name = unescapeName(line.substr(1, close - 1));
    v.type = static_cast<DWORD>(std::strtoul(line.substr(close + 2, colon - close - 2).c_str(), nullptr, 10));
    const std::string hex = line.substr(colon + 1);
    // An odd number of digits or a bad digit drops the whole value, so no partly decoded data gets
    // into the tree. No digits at all is valid and means empty data.
    bool ok = hex.size() % 2 == 0;
    for (size_t i = 0; ok && i < hex.size(); i += 2) {
      int a = hexDigit(hex[i]), b = hexDigit(hex[i + 1]);
      if (a < 0 || b < 0) ok = false;
      else v.data.push_back(static_cast<char>(a * 16 + b));
    }
    if (!ok) continue;
    // When names repeat within a key, ignoring case, the later line wins, which keeps names unique
    // for value().
    if (Value* existing = current->value(v.name)) {
      *existing = v;
    } else {
      current->values.push_back(v);
    }
  }
}

// ---- hives on disk -----------------------------------------------------------------------

struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const FileId& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
  }
};

FileId fileId(const std::string& path) {
  FileId id;
  struct stat st;
  // A failing stat gives the default id with exists false, which withHive treats as a hive that
  // has yet to be made.
  if (::stat(path.c_str(), &st) != 0) return id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  // One number in nanoseconds: 5 s and 7 ns give 5000000007.
  id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return id;
}

// The tree of one hive file. Hold mutex while touching the other fields; root matches the disk
// only when loaded is set and id equals the file's present id.
struct HiveCache {
  std::mutex mutex;
  Key root;
  bool loaded = false;
  FileId id;
};

std::mutex g_cachesMutex;
// Allocated once and never freed, so it can still be used while other static objects are being
// destroyed. Access it with g_cachesMutex held.
std::map<std::string, std::unique_ptr<HiveCache>>& caches() {
  static auto* m = new std::map<std::string, std::unique_ptr<HiveCache>>();
  return *m;
}

// Keyed by full path, so a different platform root gets caches of its own. The reference stays
// valid after the lock is released, because entries are held by pointer and are not removed.
HiveCache& cacheFor(const std::string& file) {
  std::lock_guard<std::mutex> lock(g_cachesMutex);
  auto& slot = caches()[file];
  if (!slot) slot = std::make_unique<HiveCache>();
  return *slot;
}

const char* hiveName(HKEY key) {
  // With a 32-bit ULONG the cast drops the upper half of a 64-bit handle, so a sign-extended
  // 0xFFFFFFFF80000001 is still HKCU. Any other value gives null.
  switch (static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(key))) {
    case 0x80000000u: return "HKCR";
    case 0x80000001u: return "HKCU";
    case 0x80000002u: return "HKLM";
    case 0x80000003u: return "HKU";
    case 0x80000005u: return "HKCC";
    default: return nullptr;
  }
}

bool isPredefined(HKEY key) {
  ULONG_PTR v = reinterpret_cast<ULONG_PTR>(key);
  return (v >> 31) != 0 && hiveName(key) != nullptr;
}

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A new user hive knows where the user's folders are, as on Windows.
void seedUserHive(Key& root) {
  Key* key = &root;
  for (const auto& seg : splitPath(kShellFolders)) {
    bool created = false;
    key = key->makeChild(seg, created);
  }
  const struct {
    const wchar_t* name;
    int csidl;
  } folders[] = {{L"My Video", CSIDL_MYVIDEO}, {L"AppData", CSIDL_APPDATA}};
  for (const auto& f : folders) {
    wchar_t path[MAX_PATH] = {0};
    if (FAILED(SHGetFolderPathW(nullptr, f.csidl, nullptr, SHGFP_TYPE_CURRENT, path)) || !path[0]) continue;
    Value v;
    v.name = f.name;
    v.type = REG_SZ;
    // The + 1 stores the terminator too, so a reader gets text that ends in a null.
    v.data = wideToUtf16Bytes(path, std::wcslen(path) + 1);
    key->values.push_back(v);
  }
}

// A new machine hive holds what Windows keeps there about the machine: its id, the product
// name and the BIOS strings.
void seedMachineHive(Key& root) {
  // Seeds with the same key path end up in one key, since makeChild returns the key made for the
  // earlier seed.
  for (const auto& seed : vxplatform::machineHiveSeeds()) {
    Key* key = &root;
    for (const auto& seg : splitPath(seed.keyPath.c_str())) {
      bool created = false;
      key = key->makeChild(seg, created);
    }
    Value v;
    v.name = seed.name;
    v.type = REG_SZ;
    v.data = wideToUtf16Bytes(seed.text.c_str(), seed.text.size() + 1);
    key->values.push_back(v);
  }
}

// Runs fn on the hive's tree while holding the hive's lock file; writes the file when fn changed
// the tree.
LONG withHive(const std::string& hive, const std::function<LONG(Key&, bool&)>& fn) {
  // fn must not call back into the registry for the same hive: the mutex is not recursive, so the
  // thread would lock it twice.
  const std::string dir = vxplatform::platformRoot() + "/registry";
  const std::string file = dir + "/" + hive + ".hive";
  HiveCache& cache = cacheFor(file);
  // The mutex comes before the lock file here and guards the cached tree between threads; the lock
  // file guards the hive on disk. Both are held until the new file is in place, so that reading,
  // changing and writing form one step.
  std::lock_guard<std::mutex> guard(cache.mutex);
  const vxplatform::detail::FileLock lock(dir + "/" + hive + ".lock", vxplatform::detail::kPrivateFileMode);
  if (!lock.locked()) return ERROR_CANTOPEN;
  bool modified = false;
  LONG result = ERROR_SUCCESS;
  FileId now = fileId(file);
  if (!now.exists) {
    // With no file on disk a tree left in the cache is out of date, so it starts again from empty.
    // Seeding raises modified before fn runs, so a call that leaves the flag alone, such as a
    // plain query, still writes the new hive.
    cache.root = Key();
    if (hive == "HKCU") {
      seedUserHive(cache.root);
      modified = true;
    } else if (hive == "HKLM") {
      seedMachineHive(cache.root);
      modified = true;
    }
    cache.loaded = true;
    // The file was missing or has changed since it was cached, for instance through another
    // process, and only then is it read again. If reading fails, fn is not run.
    cache.id = now;
  } else if (!cache.loaded || !(now == cache.id)) {
    std::string text;
    if (vxplatform::detail::readFile(file, text)) {
      parse(text, cache.root);
      cache.loaded = true;
      cache.id = now;
    } else {
      result = ERROR_CANTREAD;
    }
  }
  if (result == ERROR_SUCCESS) result = fn(cache.root, modified);
  // Decided by the flag and not by the result: a lookup that finds nothing in a freshly seeded
  // hive still has the seeds to write.
  if (modified) {
    if (vxplatform::detail::replaceFile(file, serialize(cache.root), vxplatform::detail::kPrivateFileMode)) {
      // Replacing the file gives it a new identity, so the id is taken again; with the old one the
      // next call would parse what was just written.
      cache.id = fileId(file);
    } else {
      // The tree now holds changes that the disk doesn't, so it is marked as not loaded and the
      // next call won't trust it. An error from fn is kept in preference to the write error.
      cache.loaded = false;
      if (result == ERROR_SUCCESS) result = ERROR_CANTWRITE;
    }
  }
  return result;
}

// ---- open keys ---------------------------------------------------------------------------

struct OpenKey {
  std::string hive;
  std::vector<std::wstring> path;  // as asked, before the view is applied
  REGSAM access = KEY_ALL_ACCESS;
  bool view32 = false;
};

std::mutex g_keysMutex;
std::unordered_map<ULONG_PTR, OpenKey>& openKeys() {
  static auto* m = new std::unordered_map<ULONG_PTR, OpenKey>();
  return *m;
}
// Handles count up from 0x1000 in steps of 4 (0x1000, 0x1004, 0x1008) and are not reused, so a
// closed handle doesn't come to name another key.
ULONG_PTR g_nextKey = 0x1000;

// The view a predefined key starts with. Keys opened below it inherit that view unless a call
// passes a view flag.
bool defaultView32() { return vxplatform::wow64Process(); }

// The key a handle stands for; false for an unknown handle.
bool resolve(HKEY key, OpenKey& out) {
  // Predefined keys need no entry in the table: each use makes an OpenKey with an empty path and
  // full access.
  if (const char* hive = hiveName(key); hive && isPredefined(key)) {
    out = OpenKey();
    out.hive = hive;
    out.view32 = defaultView32();
    return true;
  }
  std::lock_guard<std::mutex> lock(g_keysMutex);
  auto it = openKeys().find(reinterpret_cast<ULONG_PTR>(key));
  if (it == openKeys().end()) return false;
  // Copied out under the lock, because another thread may close the handle and erase the entry
  // straight afterwards.
  out = it->second;
  return true;
}

HKEY addOpenKey(const OpenKey& key) {
  std::lock_guard<std::mutex> lock(g_keysMutex);
  ULONG_PTR id = g_nextKey;
  g_nextKey += 4;
  openKeys()[id] = key;
  return reinterpret_cast<HKEY>(id);
}

// The path of a key as stored: the 32-bit view of HKLM\Software lives below Software\WOW6432Node.
std::vector<std::wstring> storedPath(const OpenKey& key) {
  std::vector<std::wstring> path = key.path;
  // Software\Foo becomes Software\WOW6432Node\Foo. Software alone is not redirected, and a path
  // that already names WOW6432Node is left alone, so the node isn't inserted twice.
  if (key.view32 && key.hive == "HKLM" && path.size() >= 2 && fold(path[0]) == L"SOFTWARE" &&
      fold(path[1]) != L"WOW6432NODE") {
    path.insert(path.begin() + 1, L"WOW6432Node");
  }
  return path;
}

// The view flags choose a place and are not rights, so they are removed before the rights are kept
// for withKey to check. MAXIMUM_ALLOWED turns into full access.
REGSAM grantedAccess(REGSAM access) {
  REGSAM rights = access & ~static_cast<REGSAM>(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (rights & MAXIMUM_ALLOWED) rights = KEY_ALL_ACCESS;
  return rights;
}

// The key that a call names: base handle, subkey and view flags.
LONG target(HKEY base, LPCWSTR subKey, REGSAM access, OpenKey& out) {
  if (!resolve(base, out)) return ERROR_INVALID_HANDLE;
  // A view flag overrides the view inherited from the base handle, and the 32-bit flag wins if
  // both are set. The path is extended as asked; redirecting it here would make keys opened below
  // it start from an already changed path.
  if (access & KEY_WOW64_32KEY) out.view32 = true;
  else if (access & KEY_WOW64_64KEY) out.view32 = false;
  for (auto& seg : splitPath(subKey)) out.path.push_back(seg);
  out.access = grantedAccess(access);
  return ERROR_SUCCESS;
}

// Runs fn on an open key that must still exist.
LONG withKey(HKEY key, REGSAM needed, const std::function<LONG(Key&, bool&)>& fn) {
  // Checks run in a fixed order: unknown handle, then missing rights, then a key that no longer
  // exists. The first two are settled without touching the hive file.
  OpenKey open;
  if (!key || !resolve(key, open)) return ERROR_INVALID_HANDLE;
  if (!isPredefined(key) && (open.access & needed) != needed) return ERROR_ACCESS_DENIED;
  const std::vector<std::wstring> path = storedPath(open);
  return withHive(open.hive, [&](Key& root, bool& modified) -> LONG {
    Key* k = findKey(root, path);
    // The handle is still in the table but its path leads nowhere, because the key or one of its
    // parents was deleted after it was opened.
    if (!k) return ERROR_KEY_DELETED;
    return fn(*k, modified);
  });
}

}  // namespace

// Only checks that the key exists; the handle is made after the hive is released. The result is
// cleared first, so a failed call leaves null there. A null or empty subKey opens the base key
// again under a new handle.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey open;
  LONG r = target(key, subKey, access, open);
  if (r != ERROR_SUCCESS) return r;
  const std::vector<std::wstring> path = storedPath(open);
  r = withHive(open.hive, [&](Key& root, bool&) -> LONG {
    return findKey(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (r == ERROR_SUCCESS) *result = addOpenKey(open);
  return r;
}

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  // No new handle is made in this case, so closing the result also closes the handle passed in.
  if (!subKey || !*subKey) {
    // As on Windows: the handle that was passed in.
    OpenKey open;
    if (!resolve(key, open)) return ERROR_INVALID_HANDLE;
    *result = key;
    return ERROR_SUCCESS;
  }
  // MAXIMUM_ALLOWED becomes KEY_ALL_ACCESS in grantedAccess, so this handle can read and write.
  return RegOpenKeyExW(key, subKey, 0, MAXIMUM_ALLOWED, result);
}

// Makes each missing key along the path, parents included. The disposition says "created" if even
// one of them was new.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey open;
  LONG r = target(key, subKey, access, open);
  if (r != ERROR_SUCCESS) return r;
  const std::vector<std::wstring> path = storedPath(open);
  bool createdAny = false;
  r = withHive(open.hive, [&](Key& root, bool& modified) -> LONG {
    Key* k = &root;
    for (const auto& seg : path) {
      bool created = false;
      k = k->makeChild(seg, created);
      createdAny = createdAny || created;
    }
    modified = createdAny;
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = addOpenKey(open);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Predefined keys have no table entry, so closing them does nothing and they remain usable.
  if (isPredefined(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(g_keysMutex);
  return openKeys().erase(reinterpret_cast<ULONG_PTR>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Sizes are in bytes as the caller sees them, so text is converted before it is measured: "ab"
// with its terminator is 6 bytes stored but 12 with a 4-byte wchar_t. No terminator is added to
// text stored without one.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  const std::wstring name = valueName ? valueName : L"";
  return withKey(key, KEY_QUERY_VALUE, [&](Key& k, bool&) -> LONG {
    const Value* v = k.value(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    std::wstring text;
    size_t needed = v->data.size();
    if (isTextType(v->type)) {
      text = utf16BytesToWide(v->data);
      needed = text.size() * sizeof(wchar_t);
    }
    // Without a buffer this only reports the size, so a caller can ask first, allocate, and call
    // again.
    if (!data) {
      if (dataSize) *dataSize = static_cast<DWORD>(needed);
      return ERROR_SUCCESS;
    }
    // A short buffer is left untouched and the needed size is returned. The type has been set by
    // this point.
    if (*dataSize < needed) {
      *dataSize = static_cast<DWORD>(needed);
      return ERROR_MORE_DATA;
    }
    if (isTextType(v->type)) {
      // Copied by length, because REG_MULTI_SZ data has nulls between its strings.
      if (!text.empty()) std::memcpy(data, text.data(), needed);
    } else if (needed) {
      std::memcpy(data, v->data.data(), needed);
    }
    *dataSize = static_cast<DWORD>(needed);
    return ERROR_SUCCESS;
  });
}

// The value is prepared before the hive is locked. The size is in bytes, so for text it is divided
// by sizeof(wchar_t): 12 bytes are 3 elements when wchar_t has 4. A null name means the default
// value.
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (!data && dataSize) return ERROR_NOACCESS;
  Value v;
  v.name = valueName ? valueName : L"";
  v.type = type;
  if (isTextType(type)) {
    v.data = wideToUtf16Bytes(reinterpret_cast<const wchar_t*>(data), dataSize / sizeof(wchar_t));
  } else if (dataSize) {
    v.data.assign(reinterpret_cast<const char*>(data), dataSize);
  }
  return withKey(key, KEY_SET_VALUE, [&](Key& k, bool& modified) -> LONG {
    // An existing value keeps its place and the spelling of its name; only type and data change.
    if (Value* existing = k.value(v.name)) {
      existing->type = v.type;
      existing->data = v.data;
    } else {
      k.values.push_back(v);
    }
    modified = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  const std::wstring name = fold(valueName ? valueName : L"");
  return withKey(key, KEY_SET_VALUE, [&](Key& k, bool& modified) -> LONG {
    for (auto it = k.values.begin(); it != k.values.end(); ++it) {
      if (fold(it->name) == name) {
        // Erasing invalidates the iterator, so the loop has to return here. One match is enough,
        // as names are unique within a key.
        k.values.erase(it);
        modified = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (!key || !resolve(key, open)) return ERROR_INVALID_HANDLE;
  // An empty subKey adds nothing, so the key behind the handle is then the one to delete.
  for (auto& seg : splitPath(subKey)) open.path.push_back(seg);
  const std::vector<std::wstring> path = storedPath(open);
  // An empty path is the root of the hive, which has no parent to be removed from.
  if (path.empty()) return ERROR_ACCESS_DENIED;
  return withHive(open.hive, [&](Key& root, bool& modified) -> LONG {
    std::vector<std::wstring> parentPath(path.begin(), path.end() - 1);
    Key* parent = findKey(root, parentPath);
    Key* victim = parent ? parent->child(path.back()) : nullptr;
    if (!victim) return ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys can go, so a tree has to be deleted from its leaves upwards. The
    // key's values are destroyed with it.
    if (!victim->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->subkeys.erase(fold(path.back()));
    modified = true;
    return ERROR_SUCCESS;
  });
}

namespace vxplatform {

// Builds the same path as withHive, so the two must change together. A handle that is not a
// predefined key gives an empty string.
std::string registryHiveFile(HKEY hive) {
  const char* name = hiveName(hive);
  return name ? platformRoot() + "/registry/" + name + ".hive" : std::string();
}

// Reads the stored bytes without converting text and without applying the 32-bit view, so the path
// must name WOW6432Node itself where that is meant. On failure type and bytes are left as they
// were.
bool registryRawValue(HKEY hive, const std::wstring& keyPath, const std::wstring& name, DWORD& type,
                      std::string& bytes) {
  const char* h = hiveName(hive);
  if (!h) return false;
  const auto path = splitPath(keyPath.c_str());
  return withHive(h, [&](Key& root, bool&) -> LONG {
           Key* k = findKey(root, path);
           Value* v = k ? k->value(name) : nullptr;
           if (!v) return ERROR_FILE_NOT_FOUND;
           type = v->type;
           bytes = v->data;
           return ERROR_SUCCESS;
         }) == ERROR_SUCCESS;
}

// The counterpart of registryRawValue: bytes are stored as given, so text must already be
// UTF-16LE. Missing keys along the path are created.
bool setRegistryRawValue(HKEY hive, const std::wstring& keyPath, const std::wstring& name, DWORD type,
                         const std::string& bytes) {
  const char* h = hiveName(hive);
  if (!h) return false;
  const auto path = splitPath(keyPath.c_str());
  return withHive(h, [&](Key& root, bool& modified) -> LONG {
           Key* k = &root;
           for (const auto& seg : path) {
             bool created = false;
             k = k->makeChild(seg, created);
           }
           if (Value* v = k->value(name)) {
             v->type = type;
             v->data = bytes;
           } else {
             k->values.push_back(Value{name, type, bytes});
           }
           modified = true;
           return ERROR_SUCCESS;
         }) == ERROR_SUCCESS;
}

}  // namespace vxplatform
