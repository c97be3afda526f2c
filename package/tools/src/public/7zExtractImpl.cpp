#include "7zExtractImpl.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>
#include <numeric>

#include "7zip/Archive/7z/7zHandler.h"
#include "7zip/Common/FileStreams.h"
#include "KSExtractCallback.h"
#include "KSStream.h"
#include "SideFile.h"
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

// The key of a folder below the output folder: its relative path with '/' between the parts.
std::wstring folderCacheKey(const CStringW& relative) {
  std::wstring key(relative.GetString());
  for (wchar_t& c : key) {
    if (c == L'\\') c = L'/';
  }
  return key;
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
  CMyComPtr<IInArchive> archive(new (std::nothrow) NArchive::N7z::CHandler());
  if (!archive || !in) return E_OUTOFMEMORY;
  HRESULT hr = archive->Open(inStream, &kMaxArchiveStart, nullptr);
  if (hr != S_OK) return hr;
  UInt32 count = 0;
  hr = archive->GetNumberOfItems(&count);
  if (hr != S_OK) return hr;
  std::vector<UInt32> indices(count);
  std::iota(indices.begin(), indices.end(), 0u);
  auto* callback = new (std::nothrow) CKSExtractCallback(static_cast<I7zExtractCallBack*>(this), archive);
  CMyComPtr<IArchiveExtractCallback> extractCallback(callback);
  if (!callback) return E_OUTOFMEMORY;
  return archive->Extract(indices.data(), count, 0, extractCallback);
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
  return hr;
}

HRESULT C7zExtractImpl::ExtractToFolder(const void* data, int size, LPCWSTR folder) {
  return toFolder(new (std::nothrow) CKSInStream(data, size), folder);
}

HRESULT C7zExtractImpl::ExtractFileToFolder(LPCWSTR archive, LPCWSTR folder) {
  auto* file = new (std::nothrow) CInFileStream();
  CMyComPtr<IInStream> in(file);
  if (!file) return E_OUTOFMEMORY;
  if (!file->Open(archive)) return E_FAIL;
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
  if (m_mode == kToMemory) {
    fileHeldItem();
    if (!isSafeEntry(isFolderEntry(entry) ? entry.Left(entry.GetLength() - 1) : entry)) {
      m_failedEntry = entry;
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
    opened = isSafeEntry(folder) && prepareFolders(folder);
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
  if (m_outputFile == INVALID_HANDLE_VALUE) return E_FAIL;
  if (m_writer.Write(m_outputFile, data, size)) return S_OK;
  // A write that failed (a full disk) fails its entry, as a target that cannot be made does.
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
      if (!writeHeld(m_outputFile, held)) {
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

void C7zExtractImpl::forgetFolders() {
  m_folders.clear();
  m_outputFolderMade = false;
}

bool C7zExtractImpl::prepareFolders(const CStringW& relative) {
  if (relative.IsEmpty()) {
    // The output folder itself, as given (it may be a link the caller chose); made on first use.
    // None given: the current folder.
    if (!m_outputFolderMade) {
      m_outputFolderMade =
          m_outputFolder.IsEmpty() || createFolderWithParents(m_outputFolder.Left(m_outputFolder.GetLength() - 1));
    }
    return m_outputFolderMade;
  }
  const std::wstring key = folderCacheKey(relative);
  if (m_folders.count(key)) return true;
  if (!prepareFolders(parentOf(relative))) return false;
  const CStringW path = m_outputFolder + relative;
  if (!CreateDirectoryW(path, nullptr)) {
    // A folder that is there already counts when it is a folder of its own, not a link.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return false;
  }
  m_folders.insert(key);
  return true;
}

bool C7zExtractImpl::openOutput(const CStringW& entry, DWORD access, DWORD share) {
  if (!isSafeEntry(entry) || !prepareFolders(parentOf(entry))) return false;
  const CStringW target = m_outputFolder + entry;
  // Where nothing lies yet, the entry is written in its place.
  HANDLE file = CreateFileW(target, access, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  CStringW path = target;
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    // A folder stays where it is and a link is not written through; a file (a hard link to a
    // file elsewhere too) keeps its content until the new one is complete beside it.
    const DWORD attributes = GetFileAttributesW(target);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      return false;
    file = CreateBeside(target, access, share, path);
    if (file == INVALID_HANDLE_VALUE) return false;
  }
  m_outputFile = file;
  m_outputPath = path;
  m_targetPath = target;
  return true;
}

bool C7zExtractImpl::finishOutput(bool sysCopy) {
  if (m_outputFile == INVALID_HANDLE_VALUE) return true;
  const bool written = m_writer.Finish();
  const BOOL closed = CloseHandle(m_outputFile);
  m_outputFile = INVALID_HANDLE_VALUE;
  const bool placed = written && closed && (m_outputPath == m_targetPath || placeOver(m_outputPath, m_targetPath));
  if (!placed) {
    DeleteFileW(m_outputPath);
    m_failedEntry = m_currentEntry;
    return false;
  }
  if (sysCopy && isSysFile(m_targetPath)) CopyFileW(m_targetPath, driversFolder() + fileNameOf(m_targetPath), FALSE);
  return true;
}

void C7zExtractImpl::discardOutput() {
  if (m_outputFile == INVALID_HANDLE_VALUE) return;
  m_writer.Finish();
  CloseHandle(m_outputFile);
  m_outputFile = INVALID_HANDLE_VALUE;
  DeleteFileW(m_outputPath);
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

bool C7zExtractImpl::writeHeld(HANDLE file, const HeldItem& item) {
  // An empty entry is an empty file: there is nothing to map.
  if (item.total == 0) return true;
  bool written = false;
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, item.total, nullptr);
  void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, item.total) : nullptr;
  if (view) {
    auto* at = static_cast<unsigned char*>(view);
    for (const auto& chunk : item.chunks) {
      if (!chunk.empty()) std::memcpy(at, chunk.data(), chunk.size());
      at += chunk.size();
    }
    written = UnmapViewOfFile(view) != FALSE;
  }
  if (mapping) CloseHandle(mapping);
  return written;
}

bool C7zExtractImpl::putHeld(const CStringW& path, const HeldItem& item) {
  CStringW side;
  HANDLE file = CreateBeside(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, side);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = writeHeld(file, item);
  const bool closed = CloseHandle(file) != FALSE;
  if (written && closed && MoveFileExW(side, path, MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(side);
  return false;
}
