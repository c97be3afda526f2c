#include "7zExtractImpl.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>
#include <numeric>

#include "7zip/Archive/7z/7zHandler.h"
#include "KSExtractCallback.h"
#include "KSStream.h"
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

// An entry path that stays below the output folder: relative, without a drive, without "..".
bool isSafeEntry(const CStringW& entry) {
  if (entry.IsEmpty() || isSeparator(entry[0])) return false;
  if (entry.GetLength() >= 2 && entry[1] == L':' && std::iswalpha(static_cast<wint_t>(entry[0]))) return false;
  int start = 0;
  for (int i = 0; i <= entry.GetLength(); ++i) {
    if (i < entry.GetLength() && !isSeparator(entry[i])) continue;
    if (entry.Mid(start, i - start) == L"..") return false;
    start = i + 1;
  }
  return true;
}

// Creates the file as a new one. Whatever holds the name is removed first: a file that is there,
// a hard link to a file elsewhere among them, is replaced, never opened and written over.
HANDLE createAnew(const CStringW& path, DWORD access, DWORD share) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(path)) return INVALID_HANDLE_VALUE;
  return CreateFileW(path, access, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

HRESULT C7zExtractImpl::run(const void* data, int size) {
  CMyComPtr<IInArchive> archive(new (std::nothrow) NArchive::N7z::CHandler());
  auto* in = new (std::nothrow) CKSInStream(data, size);
  CMyComPtr<IInStream> inStream(in);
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

HRESULT C7zExtractImpl::ExtractToFolder(const void* data, int size, LPCWSTR folder) {
  m_outputFolder = withSeparator(folder);
  m_mode = kToFolder;
  const HRESULT hr = run(data, size);
  if (hr == kItemDataError) {
    discardOutput();
  } else {
    closeOutput(true);
  }
  return hr;
}

HRESULT C7zExtractImpl::ExtractToMemory(const void* data, int size) {
  m_mode = kToMemory;
  const HRESULT hr = run(data, size);
  if (hr == kItemDataError) m_currentHeld.reset();
  fileHeldItem();
  return hr;
}

HRESULT C7zExtractImpl::OpenItem(LPCWSTR path) {
  const CStringW entry(path);
  if (m_mode == kToMemory) {
    fileHeldItem();
    if (!isSafeEntry(entry)) {
      m_failedEntry = entry;
      return E_FAIL;
    }
    m_currentHeld.reset(new (std::nothrow) HeldItem());
    if (!m_currentHeld) return E_OUTOFMEMORY;
    m_currentHeld->path = entry;
    return S_OK;
  }

  closeOutput(true);
  m_currentEntry = entry;
  const CStringW target = m_outputFolder + entry;
  bool written = false;
  if (isSafeEntry(entry) && !linkInTarget(entry)) {
    if (isFolderEntry(entry)) {
      written = createFolderWithParents(target.Left(target.GetLength() - 1));
    } else {
      written = replaceTarget(target, [this](const CStringW& p) {
        createFolderWithParents(parentOf(p));
        HANDLE file = createAnew(p, GENERIC_ALL, 0);
        if (file == INVALID_HANDLE_VALUE) return false;
        m_outputFile = file;
        m_outputPath = p;
        return true;
      });
    }
  }
  if (written) return S_OK;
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
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(m_outputFile, bytes, size, &written, nullptr)) return E_FAIL;
    bytes += written;
    size -= written;
  }
  return S_OK;
}

HRESULT C7zExtractImpl::SaveToFolder(LPCWSTR folder) {
  m_outputFolder = withSeparator(folder);
  createFolderWithParents(m_outputFolder.Left(m_outputFolder.GetLength() - 1));
  for (const auto& keyed : m_held) {
    for (const auto& item : keyed.second) {
      if (linkInTarget(item->path)) {
        m_failedEntry = item->path;
        return E_FAIL;
      }
    }
    if (keyed.first != L".") createFolderWithParents(m_outputFolder + keyed.first);
    for (const auto& item : keyed.second) {
      const CStringW target = m_outputFolder + item->path;
      if (isFolderEntry(item->path)) {
        if (!createFolderWithParents(target.Left(target.GetLength() - 1))) return E_FAIL;
        continue;
      }
      const HeldItem& held = *item;
      if (!replaceTarget(target, [&held](const CStringW& p) { return writeHeld(p, held); })) return E_FAIL;
      if (isSysFile(target)) writeHeld(driversFolder() + fileNameOf(target), held);
    }
  }
  return S_OK;
}

void C7zExtractImpl::Destroy() {
  closeOutput(false);
  delete this;
}

std::wstring C7zExtractImpl::GetFailedItem() { return std::wstring(m_failedEntry.GetString()); }

void C7zExtractImpl::closeOutput(bool sysCopy) {
  if (m_outputFile == INVALID_HANDLE_VALUE) return;
  CloseHandle(m_outputFile);
  m_outputFile = INVALID_HANDLE_VALUE;
  const CStringW target = m_outputFolder + m_currentEntry;
  if (sysCopy && isSysFile(target)) CopyFileW(target, driversFolder() + fileNameOf(target), FALSE);
}

void C7zExtractImpl::discardOutput() {
  if (m_outputFile == INVALID_HANDLE_VALUE) return;
  closeOutput(false);
  DeleteFileW(m_outputPath);
}

void C7zExtractImpl::fileHeldItem() {
  if (!m_currentHeld) return;
  const CStringW key = folderKey(m_currentHeld->path);
  m_held[key].push_back(std::move(m_currentHeld));
}

bool C7zExtractImpl::linkInTarget(const CStringW& entry) const {
  for (int i = 0; i <= entry.GetLength(); ++i) {
    if (i < entry.GetLength() && !isSeparator(entry[i])) continue;
    const DWORD attributes = GetFileAttributesW(m_outputFolder + entry.Left(i));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  }
  return false;
}

bool C7zExtractImpl::replaceTarget(const CStringW& target, const std::function<bool(const CStringW&)>& put) {
  if (put(target)) return true;
  if (GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES) return false;
  CStringW side;
  side.Format(L"%ls_d_%x", target.GetString(), GetTickCount());
  DeleteFileW(side);
  if (MoveFileExW(target, side, MOVEFILE_COPY_ALLOWED)) {
    MoveFileExW(side, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (put(target)) return true;
  }
  const CStringW beside = target + L"0";
  if (!put(beside)) return false;
  MoveFileExW(beside, target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
  return true;
}

bool C7zExtractImpl::writeHeld(const CStringW& path, const HeldItem& item) {
  HANDLE file = createAnew(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  if (file == INVALID_HANDLE_VALUE) return false;
  // An empty entry is an empty file: there is nothing to map.
  bool written = item.total == 0;
  if (!written) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, item.total, nullptr);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, item.total) : nullptr;
    if (view) {
      auto* at = static_cast<unsigned char*>(view);
      for (const auto& chunk : item.chunks) {
        if (!chunk.empty()) std::memcpy(at, chunk.data(), chunk.size());
        at += chunk.size();
      }
      UnmapViewOfFile(view);
      written = true;
    }
    if (mapping) CloseHandle(mapping);
  }
  CloseHandle(file);
  return written;
}
