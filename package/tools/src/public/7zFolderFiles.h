#pragma once
// Files opened relative to folders already open, never through a link: each part of a path below
// an open folder is opened with O_NOFOLLOW, so a part that a check saw as a folder or file and that
// was swapped for a link (or a pipe) since is neither followed nor read.

#include <string>
#include <vector>

#include "7zip/IStream.h"
#include "Common/MyCom.h"

namespace folderfiles {

// A descriptor closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int m_fd = -1;
};

// The parts of a relative path ('/' or '\\' between them).
std::vector<std::string> splitParts(const std::wstring& relative);

// Opens a folder (following a link: the caller chose it) for the opens below it.
Fd openFolder(const std::string& path, std::string* why);
// Opens the folder part below the open folder, not through a link; with make, makes it when it is
// missing. An invalid Fd with the cause in why.
Fd openSubfolder(int folder, const std::string& part, bool make, std::string* why);
// Opens the regular file at relative below the open folder for reading, no part through a link,
// without waiting on a pipe. An invalid Fd with the cause in why.
Fd openFileBelow(int folder, const std::wstring& relative, std::string* why);
// Opens the regular file at path for reading, without waiting on a pipe; not through a link at its
// end unless followLink.
Fd openRegularFile(const std::string& path, std::string* why, bool followLink = false);

// Reads an open file (owned).
class CFdInStream : public IInStream, public IStreamGetSize, public CMyUnknownImp {
 public:
  explicit CFdInStream(Fd fd) : m_fd(std::move(fd)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE Read(void* data, UInt32 size, UInt32* processedSize) override;
  HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) override;
  HRESULT STDMETHODCALLTYPE GetSize(UInt64* size) override;

 private:
  Fd m_fd;
};

}  // namespace folderfiles
