#include "7zExtractImpl.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <new>
#include <numeric>

#include "7zFailure.h"
#include "7zip/Archive/7z/7zHandler.h"
#include "KSExtractCallback.h"
#include "KSStream.h"
#include "SideFile.h"
#include "vxplatform/process_life.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"
#include "win/fileio.h"
#include "win/fileops.h"
#include "win/kernel.h"
#include "win/namedobjects.h"
#include "win/sysinfoapi.h"

namespace {

// The archive may begin this far into the buffer (behind a program that unpacks it).
constexpr UInt64 kMaxArchiveStart = 0x400000;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

int lastSeparator(const CStringW& path) {
  for (int i = path.GetLength() - 1; i >= 0; --i) {
    if (isSeparator(path[i])) return i;
  }
  return -1;
}

CStringW withSeparator(LPCWSTR folder) {
  CStringW path(folder);
  if (!path.IsEmpty() && !isSeparator(path[path.GetLength() - 1])) path += L'/';
  return path;
}

CStringW parentOf(const CStringW& path) {
  const int at = lastSeparator(path);
  return at < 0 ? CStringW() : path.Left(at);
}

CStringW fileNameOf(const CStringW& path) { return path.Mid(lastSeparator(path) + 1); }

bool isSysFile(const CStringW& path) {
  const int dot = path.ReverseFind(L'.');
  CStringW extension = dot < 0 ? path : path.Mid(dot);
  return extension.MakeLower() == L".sys";
}

bool createFolderWithParents(const CStringW& path) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
  if (CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  const CStringW parent = parentOf(path);
  if (parent.IsEmpty() || !createFolderWithParents(parent)) return false;
  return CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// An entry path that stays below the output folder and names a place of its own: relative,
// without a drive, every part a name (no empty part, no "." and no "..").
bool isSafeEntry(const CStringW& entry) {
  if (entry.IsEmpty() || isSeparator(entry[0])) return false;
  if (entry.GetLength() >= 2 && entry[1] == L':' && std::iswalpha(static_cast<wint_t>(entry[0]))) return false;
  int start = 0;
  for (int i = 0; i <= entry.GetLength(); ++i) {
    if (i < entry.GetLength() && !isSeparator(entry[i])) continue;
    const CStringW part = entry.Mid(start, i - start);
    if (part.IsEmpty() || part == L"." || part == L"..") return false;
    start = i + 1;
  }
  return true;
}

std::string nameOf(const CStringW& path) { return vxplatform::wideToUtf8(std::wstring(fileNameOf(path).GetString())); }

// Opens a new file name in the open folder for writing, never through a link.
int createIn(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Removes the output file from its folder (the folder it was made in, whatever its path is now).
void removeOutput(int folder, const CStringW& path) {
  if (folder >= 0) ::unlinkat(folder, nameOf(path).c_str(), 0);
}

bool isFolderEntry(const CStringW& entry) { return !entry.IsEmpty() && isSeparator(entry[entry.GetLength() - 1]); }

// The folder key of a held item: its path before the last backslash, or ".".
CStringW folderKey(const CStringW& path) {
  const int at = path.ReverseFind(L'\\');
  return at < 0 ? CStringW(L".") : path.Left(at);
}

}  // namespace

I7zExtract* Create7zExtract() { return new (std::nothrow) C7zExtractImpl(); }

bool C7zExtractImpl::KeyLess::operator()(const CStringW& a, const CStringW& b) const {
  // A character beyond U+FFFF is a surrogate pair in UTF-16: it compares by its high surrogate
  // with the characters of the basic plane.
  auto unit = [](wchar_t c) -> UInt32 {
    const auto v = static_cast<UInt32>(c);
    return v >= 0x10000 ? 0xD800 + ((v - 0x10000) >> 10) : v;
  };
  const int n = std::min(a.GetLength(), b.GetLength());
  for (int i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const UInt32 ua = unit(a[i]);
    const UInt32 ub = unit(b[i]);
    return ua != ub ? ua < ub : static_cast<UInt32>(a[i]) < static_cast<UInt32>(b[i]);
  }
  return a.GetLength() < b.GetLength();
}

const CStringW& C7zExtractImpl::driversFolder() {
  static const CStringW folder = [] {
    WCHAR system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    return withSeparator(n > 0 && n < MAX_PATH ? system : L"") + L"drivers/";
  }();
  return folder;
}

HRESULT C7zExtractImpl::run(IInStream* in) {
  CMyComPtr<IInStream> inStream(in);
  m_failureCause.clear();
  // A failed allocation or thread start in the archive code's calls fails the run, never the process.
  try {
    CMyComPtr<IInArchive> archive(new (std::nothrow) NArchive::N7z::CHandler());
    if (!archive || !in) return E_OUTOFMEMORY;
    HRESULT hr = archive->Open(inStream, &kMaxArchiveStart, nullptr);
    if (hr != S_OK) return hr;
    // 7-Zip's handler opens some damaged archives (headers that do not hold together) and says so
    // only in its error flags.
    auto damaged = [&archive, this]() {
      PROPVARIANT flags;
      PropVariantInit(&flags);
      const bool bad = archive->GetArchiveProperty(kpidErrorFlags, &flags) == S_OK && flags.vt == VT_UI4 &&
                       flags.ulVal != 0;
      if (bad) {
        const UInt32 v = flags.ulVal;
        m_failureCause = (v & kpv_ErrorFlags_HeadersError) ? "its headers are damaged"
                         : (v & kpv_ErrorFlags_UnexpectedEnd) ? "it ends before its data does"
                         : (v & (kpv_ErrorFlags_DataError | kpv_ErrorFlags_CrcError)) ? "its data is damaged"
                         : (v & kpv_ErrorFlags_UnsupportedMethod) ? "it uses a method that is not supported"
                                                                  : "7-Zip reports errors in it";
      }
      PropVariantClear(&flags);
      return bad;
    };
    if (damaged()) return kArchiveDamaged;
    UInt32 count = 0;
    hr = archive->GetNumberOfItems(&count);
    if (hr != S_OK) return hr;
    std::vector<UInt32> indices(count);
    std::iota(indices.begin(), indices.end(), 0u);
    auto* callback = new (std::nothrow) CKSExtractCallback(static_cast<I7zExtractCallBack*>(this), archive);
    CMyComPtr<IArchiveExtractCallback> extractCallback(callback);
    if (!callback) return E_OUTOFMEMORY;
    hr = archive->Extract(indices.data(), count, 0, extractCallback);
    if (hr == S_OK && damaged()) return kArchiveDamaged;
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT C7zExtractImpl::toFolder(IInStream* in, LPCWSTR folder) {
  m_outputFolder = withSeparator(folder);
  m_mode = kToFolder;
  forgetFolders();
  HRESULT hr = run(in);
  // Every entry before the last was completed when the next one opened; the last one is complete
  // only when the whole run succeeded. An entry that is not complete leaves the target as it was.
  if (hr == S_OK) {
    if (!finishOutput(true)) hr = E_FAIL;
  } else {
    discardOutput();
  }
  forgetFolders();
  return hr;
}

HRESULT C7zExtractImpl::ExtractToFolder(const void* data, int size, LPCWSTR folder) {
  return toFolder(new (std::nothrow) CKSInStream(data, size), folder);
}

HRESULT C7zExtractImpl::ExtractFileToFolder(LPCWSTR archive, LPCWSTR folder) {
  // A regular file only: a pipe there would be waited on for ever.
  std::string why;
  folderfiles::Fd fd = folderfiles::openRegularFile(vxplatform::nativePath(archive), &why, true);
  if (!fd.valid()) {
    m_failureCause = "cannot be opened (" + why + ")";
    return E_FAIL;
  }
  auto* file = new (std::nothrow) folderfiles::CFdInStream(std::move(fd));
  if (!file) return E_OUTOFMEMORY;
  return toFolder(file, folder);
}

HRESULT C7zExtractImpl::ExtractToMemory(const void* data, int size) {
  m_mode = kToMemory;
  const HRESULT hr = run(new (std::nothrow) CKSInStream(data, size));
  if (hr == kItemDataError) m_currentHeld.reset();
  fileHeldItem();
  return hr;
}

HRESULT C7zExtractImpl::OpenItem(LPCWSTR path) {
  const CStringW entry(path);
  if (m_entryHook) m_entryHook(std::wstring(entry.GetString()));
  if (m_mode == kToMemory) {
    fileHeldItem();
    if (!isSafeEntry(isFolderEntry(entry) ? entry.Left(entry.GetLength() - 1) : entry)) {
      m_failedEntry = entry;
      m_failureCause = "its path is empty or leads out of the folder";
      return E_FAIL;
    }
    m_currentHeld.reset(new (std::nothrow) HeldItem());
    if (!m_currentHeld) return E_OUTOFMEMORY;
    m_currentHeld->path = entry;
    return S_OK;
  }

  // The entry before is complete: the archive code announces the next one only then.
  if (!finishOutput(true)) return E_FAIL;
  m_currentEntry = entry;
  bool opened = false;
  if (isFolderEntry(entry)) {
    const CStringW folder = entry.Left(entry.GetLength() - 1);
    if (!isSafeEntry(folder)) m_failureCause = "its path is empty or leads out of the folder";
    opened = isSafeEntry(folder) && withinPathLimits(folder) && prepareFolders(folder);
  } else {
    opened = openOutput(entry, GENERIC_ALL, 0);
  }
  if (opened) return S_OK;
  m_failedEntry = entry;
  return E_FAIL;
}

HRESULT C7zExtractImpl::WriteItem(const void* data, UInt32 size) {
  if (m_mode == kToMemory) {
    if (!m_currentHeld || size > kMaxHeldItemSize - m_currentHeld->total) return E_FAIL;
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_currentHeld->chunks.emplace_back(bytes, bytes + size);
    m_currentHeld->total += size;
    return S_OK;
  }
  if (m_outputFd < 0) return E_FAIL;
  if (m_writer.Write(m_outputFd, data, size)) return S_OK;
  // A write that failed (a full disk) fails its entry, as a target that cannot be made does.
  int error = 0;
  m_writer.Finish(&error);
  m_failureCause = "it cannot be written (" + ErrnoText(error ? error : EIO) + ")";
  m_failedEntry = m_currentEntry;
  return E_FAIL;
}

HRESULT C7zExtractImpl::SaveToFolder(LPCWSTR folder) {
  m_outputFolder = withSeparator(folder);
  forgetFolders();
  if (!prepareFolders(CStringW())) return E_FAIL;
  for (const auto& keyed : m_held) {
    if (keyed.first != L"." && !prepareFolders(keyed.first)) {
      m_failedEntry = keyed.second.front()->path;
      return E_FAIL;
    }
    for (const auto& item : keyed.second) {
      const HeldItem& held = *item;
      if (isFolderEntry(held.path)) {
        if (prepareFolders(held.path.Left(held.path.GetLength() - 1))) continue;
        m_failedEntry = held.path;
        return E_FAIL;
      }
      m_currentEntry = held.path;
      if (!openOutput(held.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ)) {
        m_failedEntry = held.path;
        return E_FAIL;
      }
      if (!writeHeld(m_outputFd, held)) {
        m_failureCause = "it cannot be written (" + ErrnoText(errno) + ")";
        discardOutput();
        m_failedEntry = held.path;
        return E_FAIL;
      }
      if (!finishOutput(false)) return E_FAIL;
      const CStringW target = m_outputFolder + held.path;
      if (isSysFile(target)) putHeld(driversFolder() + fileNameOf(target), held);
    }
  }
  return S_OK;
}

void C7zExtractImpl::Destroy() {
  discardOutput();
  delete this;
}

std::wstring C7zExtractImpl::GetFailedItem() { return std::wstring(m_failedEntry.GetString()); }

std::string C7zExtractImpl::GetFailureCause() { return m_failureCause; }

void C7zExtractImpl::forgetFolders() {
  m_chain.clear();
  m_rootFd.reset();
  m_outputFolderMade = false;
}

bool C7zExtractImpl::prepareFolders(const CStringW& relative) { return folderAt(relative) >= 0; }

bool C7zExtractImpl::withinPathLimits(const CStringW& entry) {
  // Measured in the bytes of the native path, before any folder is made for it.
  std::size_t total = vxplatform::nativePath(m_outputFolder.GetString()).size();
  std::size_t part = 0;
  for (int i = 0; i < entry.GetLength(); ++i) {
    const auto c = static_cast<UInt32>(entry[i]);
    if (isSeparator(entry[i])) {
      part = 0;
      ++total;
      continue;
    }
    const std::size_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    part += bytes;
    total += bytes;
    if (part > NAME_MAX || total >= PATH_MAX) {
      m_failureCause = part > NAME_MAX ? "a part of its path is longer than the system allows"
                                       : "its path is longer than the system allows";
      return false;
    }
  }
  return true;
}

int C7zExtractImpl::folderAt(const CStringW& relative) {
  if (!m_rootFd.valid()) {
    // The output folder itself, as given (it may be a link the caller chose); made on first use.
    // None given: the current folder.
    if (!m_outputFolderMade) {
      m_outputFolderMade =
          m_outputFolder.IsEmpty() || createFolderWithParents(m_outputFolder.Left(m_outputFolder.GetLength() - 1));
      if (!m_outputFolderMade) {
        m_failureCause = "the folder " + vxplatform::wideToUtf8(std::wstring(m_outputFolder.GetString())) +
                         " cannot be made (" + ErrorText(GetLastError()) + ")";
        return -1;
      }
    }
    std::string why;
    m_rootFd = folderfiles::openFolder(vxplatform::nativePath(m_outputFolder.GetString()), &why);
    if (!m_rootFd.valid()) {
      m_failureCause = "the folder " + vxplatform::wideToUtf8(std::wstring(m_outputFolder.GetString())) +
                       " cannot be opened (" + why + ")";
      return -1;
    }
  }
  const std::vector<std::string> parts = folderfiles::splitParts(std::wstring(relative.GetString()));
  // The folders the last entry opened stay open as far as this one's path runs the same way.
  std::size_t same = 0;
  while (same < m_chain.size() && same < parts.size() && m_chain[same].first == parts[same]) ++same;
  m_chain.erase(m_chain.begin() + static_cast<std::ptrdiff_t>(same), m_chain.end());
  for (std::size_t i = same; i < parts.size(); ++i) {
    const int parent = i == 0 ? m_rootFd.get() : m_chain[i - 1].second.get();
    std::string why;
    folderfiles::Fd sub = folderfiles::openSubfolder(parent, parts[i], true, &why);
    if (!sub.valid()) {
      m_failureCause = "the folder " + parts[i] + " on its path: " + why;
      return -1;
    }
    m_chain.emplace_back(parts[i], std::move(sub));
  }
  return parts.empty() ? m_rootFd.get() : m_chain.back().second.get();
}

bool C7zExtractImpl::openOutput(const CStringW& entry, DWORD, DWORD) {
  if (!isSafeEntry(entry)) {
    m_failureCause = "its path is empty or leads out of the folder";
    return false;
  }
  if (!withinPathLimits(entry)) return false;
  const int folder = folderAt(parentOf(entry));
  if (folder < 0) return false;
  folderfiles::Fd held(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!held.valid()) {
    m_failureCause = ErrnoText(errno);
    return false;
  }
  const CStringW target = m_outputFolder + entry;
  const std::string name = nameOf(entry);
  // Where nothing lies yet, the entry is written in its place. It is held before it is made, so that a
  // stop signal between the two cannot leave it cut; the holding goes if the name is taken.
  int token = vxplatform::holdPartialFile(vxplatform::nativePath(target.GetString()));
  int fd = createIn(folder, name);
  CStringW path = target;
  if (fd < 0) {
    const int failed = errno;
    vxplatform::releasePartialFile(token);
    token = -1;
    errno = failed;
    if (errno != EEXIST) {
      m_failureCause = "it cannot be made (" + ErrnoText(errno) + ")";
      return false;
    }
    // A folder stays where it is and a link is not written through; a file (a hard link to a
    // file elsewhere too) keeps its content until the new one is complete beside it.
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      m_failureCause = S_ISDIR(st.st_mode) ? "a folder lies in its place" : "a link or no regular file lies in its place";
      return false;
    }
    const bool made = MakeBeside(
        target,
        [&](const CStringW& side) {
          fd = createIn(folder, nameOf(side));
          if (fd < 0) SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : vxplatform::errorFromErrno(errno));
          return fd >= 0;
        },
        path);
    if (!made) {
      m_failureCause = "no new file can be made beside it (" + ErrorText(GetLastError()) + ")";
      return false;
    }
  } else {
    m_outputToken = token;
  }
  m_outputFd = fd;
  m_outputFolderFd = std::move(held);
  m_outputPath = path;
  m_targetPath = target;
  return true;
}

bool C7zExtractImpl::finishOutput(bool sysCopy) {
  if (m_outputFd < 0) return true;
  int error = 0;
  const bool written = m_writer.Finish(&error);
  const bool closed = ::close(m_outputFd) == 0;
  if (!closed && !error) error = errno;
  m_outputFd = -1;
  const bool placed = written && closed && (m_outputPath == m_targetPath || placeOver(m_outputPath, m_targetPath));
  if (!placed) {
    if (written && closed) error = 0;
    removeOutput(m_outputFolderFd.get(), m_outputPath);
    m_failedEntry = m_currentEntry;
    m_failureCause = error ? "it cannot be written (" + ErrnoText(error) + ")"
                           : "it cannot take its place (" + ErrorText(GetLastError()) + ")";
  }
  vxplatform::releasePartialFile(m_outputToken);
  m_outputToken = -1;
  ReleaseBeside(m_outputPath);
  m_outputFolderFd.reset();
  if (!placed) return false;
  if (sysCopy && isSysFile(m_targetPath)) CopyFileW(m_targetPath, driversFolder() + fileNameOf(m_targetPath), FALSE);
  return true;
}

void C7zExtractImpl::discardOutput() {
  if (m_outputFd < 0) return;
  m_writer.Finish();
  ::close(m_outputFd);
  m_outputFd = -1;
  removeOutput(m_outputFolderFd.get(), m_outputPath);
  vxplatform::releasePartialFile(m_outputToken);
  m_outputToken = -1;
  ReleaseBeside(m_outputPath);
  m_outputFolderFd.reset();
}

void C7zExtractImpl::fileHeldItem() {
  if (!m_currentHeld) return;
  const CStringW key = folderKey(m_currentHeld->path);
  m_held[key].push_back(std::move(m_currentHeld));
}

bool C7zExtractImpl::placeOver(const CStringW& complete, const CStringW& target) {
  if (MoveFileExW(complete, target, MOVEFILE_REPLACE_EXISTING)) return true;
  // A target in use: moved aside (and deleted at the next start), or replaced at the next start.
  // A folder is never moved.
  const DWORD attributes = GetFileAttributesW(target);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  CStringW side;
  side.Format(L"%ls_d_%x", target.GetString(), GetTickCount());
  DeleteFileW(side);
  if (MoveFileExW(target, side, MOVEFILE_COPY_ALLOWED)) {
    MoveFileExW(side, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (MoveFileExW(complete, target, MOVEFILE_REPLACE_EXISTING)) return true;
  }
  const CStringW beside = target + L"0";
  if (!MoveFileExW(complete, beside, MOVEFILE_REPLACE_EXISTING)) return false;
  MoveFileExW(beside, target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
  return true;
}

bool C7zExtractImpl::writeHeld(int fd, const HeldItem& item) {
  for (const auto& chunk : item.chunks) {
    const unsigned char* at = chunk.data();
    std::size_t left = chunk.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

bool C7zExtractImpl::putHeld(const CStringW& path, const HeldItem& item) {
  CStringW side;
  int fd = -1;
  const bool made = MakeBeside(
      path,
      [&fd](const CStringW& name) {
        fd = ::open(vxplatform::nativePath(name.GetString()).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : vxplatform::errorFromErrno(errno));
        return fd >= 0;
      },
      side);
  if (!made) return false;
  const bool written = writeHeld(fd, item);
  const bool closed = ::close(fd) == 0;
  const bool placed = written && closed && MoveFileExW(side, path, MOVEFILE_REPLACE_EXISTING);
  if (!placed) DeleteFileW(side);
  ReleaseBeside(side);
  return placed;
}
