/*
 * Compares Windows-style paths, finds the user's home folder and opens a file for appending under
 * strict conditions. The comparisons treat '\' and '/' as the same character but respect case.
 */
#include "vxplatform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

wchar_t folded(wchar_t c) { return c == L'\\' ? L'/' : c; }

// Walks both texts while they agree; returns the places where they stop.
void skipCommon(const wchar_t*& a, const wchar_t*& b) {
  while (*a && *b && folded(*a) == folded(*b)) {
    ++a;
    ++b;
  }
}

}  // namespace

namespace vxplatform {

// Purely textual: "C:\ab" starts with "C:/a", and an empty prefix matches any path.
bool pathStartsWith(const wchar_t* path, const wchar_t* prefix) {
  if (!path || !prefix) return false;
  skipCommon(path, prefix);
  return *prefix == L'\0';
}

bool samePath(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  skipCommon(a, b);
  return *a == L'\0' && *b == L'\0';
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 4096);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small. It doubles until it has reached 1 MiB, then the
    // lookup gives up with an empty string.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::string();
    return found->pw_dir;
  }
}

int openOwnFileForAppend(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO; O_NOFOLLOW refuses a link as the last
  // component.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  // Checked on the descriptor, so the file examined is the one that will be written.
  if (::fstat(fd, &st) != 0) error = errno;
  else if (!S_ISREG(st.st_mode)) error = EINVAL;
  else if (st.st_uid != geteuid() || st.st_nlink != 1) error = EPERM;
  if (error == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  // Set after close(), which may change errno itself.
  errno = error;
  return -1;
}

}  // namespace vxplatform
