/*
 * Gives the path of a process's program file, read from its /proc exe link. Both exported calls
 * end in imagePath, which turns the handle into a pid, gets the link's target from
 * processImagePath and copies it as wide text. Failures return 0 with the last error set.
 */
#include "win/psapi.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "modules/modules_internal.h"
#include "process/process_object.h"
#include "process/processimage.h"
#include "vxplatform/text.h"
#include "win/process.h"

namespace vxplatform {
namespace detail {

std::string processImagePath(pid_t pid) {
  char buf[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink adds no terminator, so its count bounds the string; when it fails, its errno is left
  // for the caller.
  ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  std::string path(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  // "/opt/a (deleted)" has 16 characters and is cut by 10 to "/opt/a".
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

}  // namespace detail
}  // namespace vxplatform

namespace {

DWORD imagePath(HANDLE process, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  pid_t pid = 0;
  if (process == GetCurrentProcess()) {
    pid = ::getpid();
  } else if (const auto object = vxplatform::handleAs<vxplatform::ProcessObject>(process)) {
    pid = object->pid();
  }
  // An object made by ProcessObject::finished has pid 0 and is refused here too.
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  errno = 0;
  std::string path = vxplatform::detail::processImagePath(pid);
  if (path.empty()) {
    SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
    return 0;
  }
  std::wstring wide = vxplatform::utf8ToWide(path);
  // The terminator needs a place too: with size 4, "/bin/x" is stored as "/bi" plus the terminator
  // and 4 is returned.
  if (wide.size() >= size) {
    std::copy(wide.begin(), wide.begin() + (size - 1), buffer);
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = L'\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}

}  // namespace

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
  // Only a null module, meaning the program itself, is answered.
  if (module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return imagePath(process, fileName, size);
}

DWORD GetProcessImageFileNameW(HANDLE process, LPWSTR imageFileName, DWORD size) {
  return imagePath(process, imageFileName, size);
}

std::vector<vxplatform::SystemExport> vxplatform::psapiExports() {
  return {{"GetModuleFileNameExW", reinterpret_cast<FARPROC>(&GetModuleFileNameExW)},
          {"GetProcessImageFileNameW", reinterpret_cast<FARPROC>(&GetProcessImageFileNameW)}};
}
