/*
 * Opens folders and regular files by descriptor and offers an open file to the 7z code as a COM
 * input stream. Paths below a folder are split into parts and opened one at a time, each relative
 * to the descriptor before it, so a link put in place of a part is refused and not followed.
 * Failed opens return an invalid Fd and, when the caller passes a string, the cause in words.
 */
#include "7zFolderFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vxplatform/text.h"
#include "win/error.h"

namespace folderfiles {

namespace {

std::string causeOf(int error) {
  switch (error) {
    case ELOOP: return "it is a link";
    case ENOTDIR: return "a part of its path is no folder";
    default: return std::strerror(error);
  }
}

void setWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
}

// The open regular file, its O_NONBLOCK taken off again; else invalid with the cause.
Fd regularOnly(int fd, std::string* why) {
  // Owns the descriptor from here on, so each early return closes it. The errno read next is still
  // that of the caller's open.
  Fd file(fd);
  if (!file.valid()) {
    setWhy(why, causeOf(errno));
    return Fd();
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    setWhy(why, causeOf(errno));
    return Fd();
  }
  if (!S_ISREG(st.st_mode)) {
    setWhy(why, S_ISDIR(st.st_mode) ? "it is a folder" : "it is no regular file");
    return Fd();
  }
  // The openers set O_NONBLOCK so that opening a FIFO cannot wait for a writer; once the file is
  // known to be regular the flag has done its work.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

}  // namespace

void Fd::reset(int fd) {
  // The old descriptor is closed first, so fd must not be the one already held.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

std::vector<std::string> splitParts(const std::wstring& relative) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  // Empty parts are dropped: "a//b\c" gives a, b, c. After the last part at becomes size + 1,
  // which ends the loop.
  while (at <= relative.size()) {
    std::size_t end = relative.find_first_of(L"/\\", at);
    if (end == std::wstring::npos) end = relative.size();
    if (end > at) parts.push_back(vxplatform::wideToUtf8(relative.substr(at, end - at)));
    at = end + 1;
  }
  return parts;
}

Fd openFolder(const std::string& path, std::string* why) {
  Fd folder(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) setWhy(why, causeOf(errno));
  return folder;
}

Fd openSubfolder(int folder, const std::string& part, bool make, std::string* why) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd sub(::openat(folder, part.c_str(), kFlags));
  if (!sub.valid() && errno == ENOENT && make) {
    // EEXIST is accepted because another process may have made the folder since the first openat;
    // the second openat still refuses a link or a file of that name.
    if (::mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST) {
      setWhy(why, causeOf(errno));
      return Fd();
    }
    sub = Fd(::openat(folder, part.c_str(), kFlags));
  }
  // A link is ELOOP; a file where a folder should be is ENOTDIR.
  if (!sub.valid()) setWhy(why, errno == ENOTDIR ? "a part of its path is a file" : causeOf(errno));
  return sub;
}

Fd openFileBelow(int folder, const std::wstring& relative, std::string* why) {
  const std::vector<std::string> parts = splitParts(relative);
  if (parts.empty()) {
    setWhy(why, "it has no name");
    return Fd();
  }
  Fd held;
  int at = folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd sub = openSubfolder(at, parts[i], false, why);
    if (!sub.valid()) return Fd();
    // Keeps the newest subfolder open after sub goes out of scope, since at is only a borrowed
    // number. For "a/b/c.txt", b is opened below a, then c.txt below b.
    held = std::move(sub);
    at = held.get();
  }
  return regularOnly(::openat(at, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), why);
}

Fd openRegularFile(const std::string& path, std::string* why, bool followLink) {
  // O_NOFOLLOW concerns only the last part of path; links in earlier parts are followed either
  // way.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  return regularOnly(::open(path.c_str(), flags), why);
}

HRESULT CFdInStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // IUnknown is answered through the IInStream base, so asking for it always yields the same
  // pointer.
  if (iid == IID_IUnknown || iid == IID_IInStream || iid == IID_ISequentialInStream) {
    *object = static_cast<IInStream*>(this);
  } else if (iid == IID_IStreamGetSize) {
    *object = static_cast<IStreamGetSize*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CFdInStream::Read(void* data, UInt32 size, UInt32* processedSize) {
  if (processedSize) *processedSize = 0;
  ssize_t n;
  // A signal may interrupt the read before any byte arrives, so it is tried again. At the end of
  // the file the result is S_OK with zero bytes.
  do {
    n = ::read(m_fd.get(), data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return HRESULT_FROM_WIN32(vxplatform::errorFromErrno(errno));
  if (processedSize) *processedSize = static_cast<UInt32>(n);
  return S_OK;
}

HRESULT CFdInStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // seekOrigin is unsigned, so this one test keeps the index within kWhence.
  if (seekOrigin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  const off_t at = ::lseek(m_fd.get(), static_cast<off_t>(offset), kWhence[seekOrigin]);
  if (at < 0) return HRESULT_FROM_WIN32(vxplatform::errorFromErrno(errno));
  if (newPosition) *newPosition = static_cast<UInt64>(at);
  return S_OK;
}

HRESULT CFdInStream::GetSize(UInt64* size) {
  struct stat st {};
  // Asking fstat leaves the read position alone, which seeking to the end would move.
  if (::fstat(m_fd.get(), &st) != 0) return HRESULT_FROM_WIN32(vxplatform::errorFromErrno(errno));
  if (size) *size = static_cast<UInt64>(st.st_size);
  return S_OK;
}

}  // namespace folderfiles
