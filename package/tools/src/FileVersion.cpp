#include "FileVersion.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <new>
#include <vector>

#include "7zFailure.h"
#include "I7zExtract.h"
#include "PacketConfig.h"
#include "framework/base/Log.h"
#include "atl/cstringt.h"
#include "vxplatform/pe_image.h"
#include "vxplatform/text.h"
#include "win/windows.h"

namespace {

// The language the version resource is written in: Chinese (Simplified), 2052.
const WORD kVersionLanguage = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

DWORD versionPart(int high, int low) {
  return (static_cast<DWORD>(high & 0xFFFF) << 16) | static_cast<DWORD>(low & 0xFFFF);
}

// The largest number one part of a version resource holds.
constexpr int kMaxVersionPart = 0xFFFF;
constexpr int kVersionParts = 4;

}  // namespace

bool ParseFileVersion(const std::wstring& version, int parts[4]) {
  for (int i = 0; i < kVersionParts; ++i) parts[i] = 0;
  int count = 0;
  size_t at = 0;
  for (;;) {
    if (count == kVersionParts) return false;
    const size_t start = at;
    long value = 0;
    while (at < version.size() && version[at] >= L'0' && version[at] <= L'9') {
      value = value * 10 + (version[at] - L'0');
      if (value > kMaxVersionPart) return false;
      ++at;
    }
    if (at == start) return false;
    parts[count++] = static_cast<int>(value);
    if (at == version.size()) return true;
    if (version[at] != L'.') return false;
    ++at;
  }
}

bool UpdateFileVersion(const std::wstring& filePath, const std::wstring& version) {
  int parts[kVersionParts];
  if (!ParseFileVersion(version, parts)) {
    const std::string text = vxplatform::wideToUtf8(version);
    TellAndLog(stderr, true,
               "UpdateFileVersion: version \"" + text + "\" refused, it takes one to four numbers of 0 to 65535 "
               "joined by dots");
    return false;
  }
  const int a = parts[0], b = parts[1], c = parts[2], d = parts[3];

  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(filePath.c_str(), &handle);
  if (size == 0) {
    const bool there = GetFileAttributesW(filePath.c_str()) != INVALID_FILE_ATTRIBUTES;
    ReportFailure(filePath, there ? std::string("holds no version information")
                                  : "cannot be read (" + ErrorText(GetLastError()) + ")");
    return false;
  }
  std::vector<BYTE> info;
  try {
    info.resize(size);
  } catch (const std::bad_alloc&) {
    ReportFailure(filePath, "version information of " + std::to_string(size) + " bytes: out of memory");
    return false;
  }
  if (!GetFileVersionInfoW(filePath.c_str(), handle, size, info.data())) return false;

  const WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", (LPVOID*)&translation, &length) || !translation ||
      length < 2 * sizeof(WORD))
    return false;
  const WORD language = translation[0], codePage = translation[1];


  // The fixed file information as the block holds it (a block without one is refused rather
  // than written over its string tables).
  VS_FIXEDFILEINFO* fixed = nullptr;
  if (!VerQueryValueW(info.data(), L"\\", (LPVOID*)&fixed, &length) || length < sizeof(VS_FIXEDFILEINFO)) return false;
  fixed->dwFileVersionMS = fixed->dwProductVersionMS = versionPart(a, b);
  fixed->dwFileVersionLS = fixed->dwProductVersionLS = versionPart(c, d);

  CStringW text;
  text.Format(L"%d.%d.%d.%d", a, b, c, d);

  HANDLE update = BeginUpdateResourceW(filePath.c_str(), FALSE);
  if (!update) {
    ReportFailure(filePath, "cannot be written (" + ErrorText(GetLastError()) + ")");
    return false;
  }

  // The block as stored; each text is written whole, the block taking its new lengths.
  const size_t stored = std::min<size_t>(info[0] | (info[1] << 8), info.size());
  std::vector<std::uint8_t> block(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(stored));
  const std::u16string value = vxplatform::wideToUtf16(text.GetString());
  for (const wchar_t* name : {L"ProductVersion", L"FileVersion"}) {
    CStringW path;
    path.Format(L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, name);
    if (!vxplatform::pe::setVersionText(block, vxplatform::wideToUtf16(path.GetString()), value))
      printf("UpdateFileVersion: %ls not written, the version block holds no such text\n", name);
  }

  if (!UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO), kVersionLanguage, block.data(),
                       static_cast<DWORD>(block.size()))) {
    EndUpdateResourceW(update, TRUE);
    return false;
  }
  return EndUpdateResourceW(update, FALSE) != FALSE;
}

bool ExtractPacket(const std::wstring& archivePath, const std::wstring& folderPath) {
  // Without a folder the entries go to the current one: the log names where they went.
  LOG_INFO("extract into %s", vxplatform::wideToUtf8(FullPath(folderPath.empty() ? L"." : folderPath)).c_str());
  I7zExtract* extract = Create7zExtract();
  if (!extract) return false;
  // The archive is read from its file while it is decoded, not mapped: another process may shorten
  // the file meanwhile, and a mapping would then fault where its bytes were; a short read fails.
  const HRESULT hr = extract->ExtractFileToFolder(archivePath.c_str(), folderPath.c_str());
  const bool result = hr == 0;
  const std::wstring failed = extract->GetFailedItem();
  if (!result && !failed.empty()) {
    TellAndLog(stdout, true, vxplatform::wideToUtf8(failed) + " cannot be extracted");
  }
  if (!result) ReportExtractFailure(archivePath, folderPath, hr, failed, extract->GetFailureCause());
  extract->Destroy();
  return result;
}
