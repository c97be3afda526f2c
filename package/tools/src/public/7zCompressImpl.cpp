#include "7zCompressImpl.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <new>

#include "7zFailure.h"
#include "7zFolderFiles.h"
#include "7zip/Archive/7z/7zHandler.h"
#include "7zip/Common/FileStreams.h"
#include "SideFile.h"
#include "TerminalProgress.h"
#include "framework/base/Log.h"
#include "vxplatform/paths.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"
#include "win/fileio.h"
#include "win/findfile.h"
#include "win/kernel.h"
#include "win/oleauto.h"

namespace {

bool endsWithSeparator(const CStringW& path) {
  const int n = path.GetLength();
  return n > 0 && (path[n - 1] == L'\\' || path[n - 1] == L'/');
}

// A listed name as the file system compares it: '\\' and '/' are one separator.
std::wstring nameKey(const CStringW& name) {
  std::wstring key(name.GetString());
  for (wchar_t& c : key) {
    if (c == L'\\') c = L'/';
  }
  return key;
}

std::string utf8(const CStringW& text) { return vxplatform::wideToUtf8(std::wstring(text.GetString())); }

// A line about an entry of a folder walk, on the console and in the log.
void reportEntry(bool failure, const char* what, const CStringW& path) {
  TellAndLog(stdout, failure, utf8(path) + " " + what);
}

// The settings handed to the 7z handler, in this order.
const wchar_t* const kSettingNames[] = {L"x", L"0", L"0d", L"0fb", L"he", L"s", L"mt"};
constexpr UInt32 kSettingCount = sizeof(kSettingNames) / sizeof(kSettingNames[0]);

// The handler's threads ("mt") unless they cannot be started.
constexpr ULONG kHandlerThreads = 4;

class Settings {
 public:
  explicit Settings(ULONG threads) {
    number(0, 9);
    text(1, L"LZMA");
    text(2, L"67108864B");
    number(3, 256);
    text(4, L"off");
    text(5, L"18446744073709551615B");
    number(6, threads);
  }
  ~Settings() {
    for (PROPVARIANT& v : m_values) PropVariantClear(&v);
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  const PROPVARIANT* values() const { return m_values; }
  bool complete() const {
    for (const PROPVARIANT& v : m_values) {
      if (v.vt == VT_BSTR && !v.bstrVal) return false;
    }
    return true;
  }

 private:
  void number(int i, ULONG n) {
    PropVariantInit(&m_values[i]);
    m_values[i].vt = VT_UI4;
    m_values[i].ulVal = n;
  }
  void text(int i, const wchar_t* s) {
    PropVariantInit(&m_values[i]);
    m_values[i].vt = VT_BSTR;
    m_values[i].bstrVal = SysAllocString(s);
  }

  PROPVARIANT m_values[kSettingCount];
};

}  // namespace

I7zCompress* Create7zCompress() {
  auto* compress = new (std::nothrow) C7zCompressImpl();
  if (!compress) return nullptr;
  compress->AddRef();
  return compress;
}

void C7zCompressImpl::SetRoot(LPCWSTR root) {
  m_root = root;
  if (!endsWithSeparator(m_root)) m_root += L'/';
}

HRESULT C7zCompressImpl::AddFile(LPCWSTR path) {
  if (!path || !vxplatform::pathStartsWith(path, m_root)) return E_FAIL;
  // Every name is the path below the one root: a name listed already is the same file.
  const CStringW name = CStringW(path).Mid(m_root.GetLength());
  if (m_names.count(nameKey(name)) == 0) list(path, name, true);
  return S_OK;
}

HRESULT C7zCompressImpl::AddFileAs(LPCWSTR path, LPCWSTR name) {
  if (!path || !*path || !name || !*name) return E_FAIL;
  list(path, name, false);
  return S_OK;
}

void C7zCompressImpl::list(LPCWSTR path, const CStringW& name, bool belowRoot) {
  const auto placed = m_names.emplace(nameKey(name), m_files.size());
  if (placed.second) {
    m_files.push_back(Listed{CStringW(path), name, belowRoot});
  } else {
    m_files[placed.first->second] = Listed{CStringW(path), name, belowRoot};
  }
}

int C7zCompressImpl::openListed(UInt32 index) {
  const Listed& file = m_files[index];
  std::string why;
  folderfiles::Fd fd;
  if (file.belowRoot && m_rootFd >= 0) {
    fd = folderfiles::openFileBelow(m_rootFd, std::wstring(file.name.GetString()), &why);
  } else {
    fd = folderfiles::openRegularFile(vxplatform::nativePath(file.path.GetString()), &why);
  }
  if (!fd.valid()) ReportFailure(std::wstring(file.path.GetString()), "cannot be read (" + why + ")");
  return fd.release();
}

HRESULT C7zCompressImpl::AddFolder(LPCWSTR folder) {
  CStringW dir(folder);
  if (!endsWithSeparator(dir)) dir += L'/';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(dir + L"*", &data);
  if (find == INVALID_HANDLE_VALUE) {
    ReportFailure(std::wstring(CStringW(folder).GetString()), "cannot be listed (" + ErrorText(GetLastError()) + ")");
    return E_FAIL;
  }
  HRESULT result = S_OK;
  do {
    const CStringW name(data.cFileName);
    if (name == L"." || name == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
    const CStringW path = dir + name;
    // A name that is not UTF-8 comes with U+FFFD in its place: no file of that name can be opened.
    if (name.Find(L'\xFFFD') >= 0 && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
      reportEntry(true, "cannot be packed: its name is not UTF-8", path);
      ReportFailure(std::wstring(path.GetString()), "cannot be packed: its name is not UTF-8");
      result = E_FAIL;
      break;
    }
    // Files are opened by path, where '\' parts a name: such a file cannot be read as itself.
    if (name.Find(L'\\') >= 0) {
      reportEntry(true, "cannot be packed: its name holds a backslash", path);
      ReportFailure(std::wstring(path.GetString()), "cannot be packed: its name holds a backslash");
      result = E_FAIL;
      break;
    }
    // The walk stays in the folder: a link is neither followed nor read through, and a pipe,
    // socket or device is not read (it may never end).
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      reportEntry(false, "is a link, left out", path);
      continue;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
      reportEntry(false, "is no file, left out", path);
      continue;
    }
    const HRESULT hr = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? AddFolder(path) : AddFile(path);
    if (hr != S_OK) {
      result = E_FAIL;
      break;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return result;
}

HRESULT C7zCompressImpl::Compress(LPCWSTR archivePath) {
  if (m_files.empty() || !archivePath || !*archivePath) return E_FAIL;
  CMyComPtr<IOutArchive> archive(new (std::nothrow) NArchive::N7z::CHandler());
  auto* outFile = new (std::nothrow) COutFileStream();
  CMyComPtr<IOutStream> outStream(outFile);
  if (!archive || !outFile) return E_FAIL;
  // The archive is written into a new file of our own beside its place and takes the place only
  // when complete: whatever lies at the path, or beside it, is not touched before.
  CStringW temporary;
  if (!MakeBeside(archivePath, [outFile](const CStringW& name) { return outFile->Create(name, false); }, temporary)) {
    ReportFailure(std::wstring(archivePath), "cannot be written (" + ErrorText(GetLastError()) + ")");
    return E_FAIL;
  }
  // The files below the root are opened below this one opening of it.
  std::string why;
  folderfiles::Fd root = folderfiles::openFolder(vxplatform::nativePath(m_root.GetString()), &why);
  m_rootFd = root.get();
  HRESULT hr = S_OK;
  if (!root.valid()) {
    ReportFailure(std::wstring(m_root.GetString()), "cannot be read (" + why + ")");
    hr = E_FAIL;
  }
  if (hr == S_OK) {
    // A failed allocation or thread start fails the archive; the temporary goes.
    const int reported = ReportedFailures();
    try {
      hr = writeArchive(archive, outFile, kHandlerThreads);
      // 7-Zip's handler fails without a word when it cannot start its threads (a process limit, which may
      // have room again a moment later): a failure nothing explained is tried once more, on this thread
      // alone, into the same file from its start.
      if (hr != S_OK && ReportedFailures() == reported && outFile->Seek(0, STREAM_SEEK_SET, nullptr) == S_OK &&
          outFile->SetSize(0) == S_OK) {
        CMyComPtr<IOutArchive> again(new (std::nothrow) NArchive::N7z::CHandler());
        if (again) hr = writeArchive(again, outFile, 1);
      }
      if (outFile->Close() != S_OK) hr = E_FAIL;  // its last bytes not written
      if (hr != S_OK && ReportedFailures() == reported) {
        char why[96];
        if (hr == E_OUTOFMEMORY) std::snprintf(why, sizeof why, "cannot be written (7-Zip's handler: out of memory)");
        else std::snprintf(why, sizeof why, "cannot be written (7-Zip's handler failed: 0x%08X)", static_cast<unsigned>(hr));
        ReportFailure(std::wstring(archivePath), why);
      }
    } catch (const std::exception& e) {
      outFile->Close();
      ReportFailure(std::wstring(archivePath), std::string("cannot be written (") + e.what() + ")");
      hr = E_FAIL;
    }
  }
  m_rootFd = -1;
  if (hr == S_OK && !MoveFileExW(temporary, archivePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    ReportFailure(std::wstring(archivePath), "cannot be written (" + ErrorText(GetLastError()) + ")");
    hr = E_FAIL;
  }
  if (hr != S_OK) DeleteFileW(temporary);
  ReleaseBeside(temporary);
  return hr;
}

HRESULT C7zCompressImpl::writeArchive(IOutArchive* archive, COutFileStream* outFile, ULONG threads) {
  HRESULT result = E_FAIL;
  {
    CMyComPtr<ISetProperties> settings;
    const Settings values(threads);
    if (values.complete() && archive->QueryInterface(IID_ISetProperties, reinterpret_cast<void**>(&settings)) == S_OK &&
        SUCCEEDED(settings->SetProperties(kSettingNames, values.values(), kSettingCount))) {
      const HRESULT hr = archive->UpdateItems(outFile, static_cast<UInt32>(m_files.size()),
                                              static_cast<IArchiveUpdateCallback2*>(this));
      result = FAILED(hr) ? hr : S_OK;
    }
  }
  return result;
}

HRESULT C7zCompressImpl::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IArchiveUpdateCallback2) return E_NOINTERFACE;
  *object = static_cast<IArchiveUpdateCallback2*>(this);
  AddRef();
  return S_OK;
}

HRESULT C7zCompressImpl::SetTotal(UInt64 total) {
  vxprogress::begin("packing", total);
  return S_OK;
}

HRESULT C7zCompressImpl::SetCompleted(const UInt64* completeValue) {
  if (completeValue) vxprogress::advance(*completeValue);
  return S_OK;
}

HRESULT C7zCompressImpl::GetUpdateItemInfo(UInt32, Int32* newData, Int32* newProperties, UInt32* indexInArchive) {
  if (newData) *newData = 1;
  if (newProperties) *newProperties = 1;
  if (indexInArchive) *indexInArchive = 0xFFFFFFFFu;
  return S_OK;
}

HRESULT C7zCompressImpl::GetProperty(UInt32 index, PROPID propID, PROPVARIANT* value) {
  if (!value) return E_POINTER;
  if (index >= m_files.size()) return E_INVALIDARG;
  PropVariantInit(value);
  switch (propID) {
    case kpidPath:
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(m_files[index].name);
      return value->bstrVal ? S_OK : E_OUTOFMEMORY;
    case kpidIsDir:
      value->vt = VT_BOOL;
      value->boolVal = VARIANT_FALSE;
      return S_OK;
    case kpidSize: {
      folderfiles::Fd fd(openListed(index));
      struct stat st {};
      if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return E_FAIL;
      value->vt = VT_UI8;
      value->uhVal.QuadPart = static_cast<ULONGLONG>(st.st_size);
      return S_OK;
    }
    case kpidAttrib:
      value->vt = VT_UI4;
      value->ulVal = FILE_ATTRIBUTE_NORMAL;
      return S_OK;
    case kpidCTime:
    case kpidATime:
    case kpidMTime: value->vt = VT_FILETIME; return S_OK;
    default: return S_OK;
  }
}

HRESULT C7zCompressImpl::GetStream(UInt32 index, ISequentialInStream** inStream) {
  if (!inStream) return E_POINTER;
  *inStream = nullptr;
  if (index >= m_files.size()) return E_INVALIDARG;
  folderfiles::Fd fd(openListed(index));
  if (!fd.valid()) return E_FAIL;
  auto* file = new (std::nothrow) folderfiles::CFdInStream(std::move(fd));
  if (!file) return E_OUTOFMEMORY;
  CMyComPtr<ISequentialInStream> stream(static_cast<IInStream*>(file));
  *inStream = stream.Detach();
  return S_OK;
}

HRESULT C7zCompressImpl::SetOperationResult(Int32) { return S_OK; }

HRESULT C7zCompressImpl::GetVolumeSize(UInt32, UInt64*) { return S_OK; }

HRESULT C7zCompressImpl::GetVolumeStream(UInt32, ISequentialOutStream**) { return S_OK; }
