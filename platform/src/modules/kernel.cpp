/*
 * Answers Win32 queries about modules, ids, clocks and environment variables from Linux
 * facilities. A module lookup fills a ModuleQuery and lets findModule walk the images the dynamic
 * loader reports; the handle of a real image is its lowest mapped address, so handle and base
 * convert by a cast. Paths are held as UTF-8, turned into wide or ANSI text, and leave through
 * copyOut, which also sets the last error. Process and thread ids are cached until a fork clears
 * them in the child.
 */
#include "win/kernel.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <thread>

#include "modules/modules_internal.h"
#include "vxplatform/text.h"
#include "win/strconv.h"

namespace {

// readlink writes no terminator, so the string is built from the returned length. A failed read
// gives an empty path, which modulePath reports as failure.
std::string exePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

// A set base wins over a name; with neither, the query selects the program itself.
struct ModuleQuery {
  uintptr_t base = 0;      // in: base to find (0: by name)
  std::string name;        // in: base name to find, lower case
  bool found = false;
  bool foundProgram = false;
  uintptr_t foundBase = 0;
  std::string foundPath;
};

// The load offset alone is not the base: a program linked at a fixed address has offset 0 and a
// first segment at, say, 0x400000, and its base is then 0x400000. Without a loadable segment the
// offset is used.
uintptr_t moduleBase(const dl_phdr_info* info) {
  uintptr_t low = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD) low = std::min<uintptr_t>(low, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  }
  return low == UINTPTR_MAX ? info->dlpi_addr : low;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Called by dl_iterate_phdr for one image at a time; returning 1 ends the walk, so the first match
// is kept. An image with an empty name is taken as the program, and its path comes from exePath.
int findModule(dl_phdr_info* info, size_t, void* data) {
  auto* q = static_cast<ModuleQuery*>(data);
  std::string path = (info->dlpi_name && *info->dlpi_name) ? info->dlpi_name : std::string();
  bool isProgram = path.empty();
  if (isProgram) path = exePath();
  uintptr_t base = moduleBase(info);
  bool match = false;
  if (q->base) {
    match = base == q->base;
  } else if (q->name.empty()) {
    match = isProgram;
  } else {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // kept.
    std::string b = path.substr(path.find_last_of('/') + 1);
    match = lower(b) == q->name;
  }
  if (match) {
    q->found = true;
    q->foundProgram = isProgram;
    q->foundBase = base;
    q->foundPath = path;
    return 1;
  }
  return 0;
}

std::wstring fromUtf8(const std::string& s) { return vxplatform::utf8ToWide(s); }

std::string toUtf8(const wchar_t* s) { return s ? vxplatform::wideToUtf8(s) : std::string(); }

// A return equal to size means the text was cut. Five characters with size 5 store four and a
// terminator, return 5 and set ERROR_INSUFFICIENT_BUFFER; with size 6 they fit, and 5 is returned
// with ERROR_SUCCESS.
template <typename Ch>
DWORD copyOut(const std::basic_string<Ch>& text, Ch* buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() >= size) {
    std::copy(text.begin(), text.begin() + (size - 1), buffer);
    buffer[size - 1] = Ch(0);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = Ch(0);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

bool modulePath(HMODULE module, std::string& path) {
  ModuleQuery q;
  q.base = reinterpret_cast<uintptr_t>(module);
  if (!module) {
    path = exePath();
    return !path.empty();
  }
  dl_iterate_phdr(findModule, &q);
  if (!q.found) return false;
  path = q.foundPath;
  // A library found through a relative run path ($ORIGIN/../lib) is named by it: its folder is made whole, as
  // the full path of a module is; the file keeps the name it was loaded by.
  const size_t slash = path.find_last_of('/');
  if (!q.foundProgram && slash != std::string::npos) {
    // If the folder can't be resolved, the path stays as the loader gave it.
    if (char* folder = ::realpath(slash == 0 ? "/" : path.substr(0, slash).c_str(), nullptr)) {
      const std::string whole(folder);
      std::free(folder);
      // A root folder becomes an empty prefix, since the kept part already starts with a slash;
      // otherwise the result would start with two.
      path = (whole == "/" ? std::string() : whole) + path.substr(slash);
    }
  }
  return true;
}

}  // namespace

namespace {

// The ids are asked for on every log line, and each ask of the system is a system call: they are
// read once (per thread for the thread's id), and read again in a forked child.
std::atomic<DWORD> g_processId{0};
thread_local DWORD t_threadId = 0;

// Runs in the child on the thread that forked, the one thread that exists there, so clearing its
// own t_threadId is enough.
void forgetIdsInChild() {
  g_processId.store(0, std::memory_order_relaxed);
  t_threadId = 0;
}

// The initializer registers the handler during static initialization; the value itself is not
// read.
[[maybe_unused]] const bool g_watchingForks = pthread_atfork(nullptr, nullptr, forgetIdsInChild) == 0;

}  // namespace

// 0 means not read yet. Threads that race here store the same number, so relaxed order is enough.
DWORD GetCurrentProcessId() {
  DWORD id = g_processId.load(std::memory_order_relaxed);
  if (id == 0) {
    id = static_cast<DWORD>(getpid());
    g_processId.store(id, std::memory_order_relaxed);
  }
  return id;
}

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<DWORD>(syscall(SYS_gettid));
  return t_threadId;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::string path;
  if (!modulePath(module, path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return copyOut(fromUtf8(path), buffer, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path;
  if (!modulePath(module, path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::wstring wide = fromUtf8(path);
  std::string ansi;
  if (!wide.empty()) {
    // With length -1 the count includes the terminator, which the last resize drops. A failed
    // conversion counts 0; the floor of 1 keeps that resize from going below zero.
    int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    ansi.assign(static_cast<size_t>(std::max(n, 1)), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], n, nullptr, nullptr);
    ansi.resize(ansi.size() - 1);
  }
  return copyOut(ansi, buffer, size);
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  ModuleQuery q;
  if (name && *name) {
    std::string n = toUtf8(name);
    if (HMODULE system = vxplatform::systemModule(n)) return system;
    for (auto& c : n) if (c == '\\') c = '/';
    q.name = lower(n.substr(n.find_last_of('/') + 1));
  }
  dl_iterate_phdr(findModule, &q);
  if (!q.found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(q.foundBase);
}

namespace vxplatform {
// Unlike modulePath, this refuses a null handle and leaves the path as the loader knows it, so
// that GetProcAddress can hand it back to dlopen.
bool loadedImage(HMODULE module, std::string& path, bool& isProgram) {
  ModuleQuery q;
  q.base = reinterpret_cast<uintptr_t>(module);
  if (!module) return false;
  dl_iterate_phdr(findModule, &q);
  if (!q.found) return false;
  path = q.foundPath;
  isProgram = q.foundProgram;
  return true;
}

HMODULE moduleFromAddress(const void* address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fbase) return nullptr;
  // dladdr's base is the start of the first mapping, which is the module base for ELF objects.
  ModuleQuery q;
  q.base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  dl_iterate_phdr(findModule, &q);
  return q.found ? reinterpret_cast<HMODULE>(q.foundBase) : reinterpret_cast<HMODULE>(info.dli_fbase);
}
}  // namespace vxplatform

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The monotonic clock does not jump when the wall clock is set.
ULONGLONG GetTickCount64() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000ULL + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

// Keeps the low 32 bits, so it wraps to 0 after about 49.7 days; unsigned differences stay right
// across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

// The count includes the terminator only when the buffer is missing or too small: a value of 5
// characters returns 6 for size 5 and 5 for size 6. Nothing is written in the first case.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  const char* v = name ? std::getenv(toUtf8(name).c_str()) : nullptr;
  if (!v) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::wstring w = fromUtf8(v);
  if (!buffer || w.size() >= size) return static_cast<DWORD>(w.size() + 1);
  std::copy(w.begin(), w.end(), buffer);
  buffer[w.size()] = L'\0';
  return static_cast<DWORD>(w.size());
}

// The returned count includes the terminator whether or not the text was written. Replaced text is
// not expanded again.
DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size) {
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring in(src), out;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] == L'%') {
      size_t end = in.find(L'%', i + 1);
      if (end != std::wstring::npos && end > i + 1) {
        std::string var = toUtf8(in.substr(i + 1, end - i - 1).c_str());
        if (const char* v = std::getenv(var.c_str())) {
          out += fromUtf8(v);
          i = end + 1;
          continue;
        }
      }
    }
    // A percent sign that opens no known variable is copied alone, so the next one may still open
    // a name: with HOME=/r, "%NOPE%HOME%" becomes "%NOPE/r".
    out.push_back(in[i++]);
  }
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (!dst || size < needed) return needed;
  std::copy(out.begin(), out.end(), dst);
  dst[out.size()] = L'\0';
  return needed;
}
