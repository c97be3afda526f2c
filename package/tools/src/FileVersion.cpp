#include "FileVersion.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <new>
#include <vector>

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

}  // namespace

bool UpdateFileVersion(const std::wstring& filePath, const std::wstring& version) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(filePath.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> info(size);
  if (!GetFileVersionInfoW(filePath.c_str(), handle, size, info.data())) return false;

  const WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", (LPVOID*)&translation, &length) || !translation ||
      length < 2 * sizeof(WORD))
    return false;
  const WORD language = translation[0], codePage = translation[1];

  int a = 0, b = 0, c = 0, d = 0;
  swscanf(version.c_str(), L"%d.%d.%d.%d", &a, &b, &c, &d);

  // The fixed file information as the block holds it (a block without one is refused rather
  // than written over its string tables).
  VS_FIXEDFILEINFO* fixed = nullptr;
  if (!VerQueryValueW(info.data(), L"\\", (LPVOID*)&fixed, &length) || length < sizeof(VS_FIXEDFILEINFO)) return false;
  fixed->dwFileVersionMS = fixed->dwProductVersionMS = versionPart(a, b);
  fixed->dwFileVersionLS = fixed->dwProductVersionLS = versionPart(c, d);

  CStringW text;
  text.Format(L"%d.%d.%d.%d", a, b, c, d);

  HANDLE update = BeginUpdateResourceW(filePath.c_str(), FALSE);
  if (!update) return false;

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
  // The archive is read into memory of our own rather than mapped: another process may shorten
  // the file while it is unpacked, and a mapping would then fault where its bytes were.
  std::vector<char> archive;
  bool read = false;
  HANDLE file = CreateFileW(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // The extractor measures the archive in an int; an empty archive holds nothing to unpack.
    if (size != INVALID_FILE_SIZE && size != 0 && high == 0 && size <= static_cast<DWORD>(INT_MAX)) {
      try {
        archive.resize(size);
        read = true;
      } catch (const std::bad_alloc&) {
        read = false;
      }
    }
    // A file that ends before its size was read has changed under us: nothing is unpacked.
    for (std::size_t done = 0; read && done < archive.size();) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(archive.size() - done, 1u << 24));
      read = ReadFile(file, archive.data() + done, want, &n, nullptr) && n > 0;
      done += n;
    }
    CloseHandle(file);
  }
  bool result = false;
  if (read) {
    result = extract->ExtractToFolder(archive.data(), static_cast<int>(archive.size()), folderPath.c_str()) == 0;
    const std::wstring failed = extract->GetFailedItem();
    if (!result && !failed.empty()) {
      const std::string name = vxplatform::wideToUtf8(failed);
      printf("%s cannot be extracted\n", name.c_str());
      LOG_ERROR("%s cannot be extracted", name.c_str());
      fflush(stdout);
    }
  }
  extract->Destroy();
  return result;
}
