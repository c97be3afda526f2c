#include "PacketConfig.h"

#include <cstdio>

#include "I7zCompress.h"
#include "framework/storage/KTinyXml.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"
#include "win/fileops.h"

namespace {

constexpr DWORD kFullPathRoom = 520;

std::string ansiPath(const std::wstring& path) {
  const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, path.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n) - 1);
  return out;
}

bool endsWithSeparator(const std::wstring& path) {
  return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

bool writeHeader(const std::wstring& xmlPath, const char* element, const char* attribute, const std::wstring& value) {
  const std::string path = ansiPath(xmlPath);
  KTinyXml xml;
  return xml.LoadFile(path.c_str()) && xml.Open(element, 0) && xml.Write(attribute, value.c_str()) &&
         xml.SaveFile(path.c_str());
}

}  // namespace

bool WriteAppVer(const std::wstring& xmlPath, const std::wstring& value) {
  return writeHeader(xmlPath, "packet\\app", "ver", value);
}

bool WritePid(const std::wstring& xmlPath, const std::wstring& value) {
  return writeHeader(xmlPath, "packet\\pid", "pid", value);
}

bool WriteResVer(const std::wstring& xmlPath, const std::wstring& value) {
  return writeHeader(xmlPath, "packet\\res", "ver", value);
}

bool ParseConfig(const std::wstring& root, const std::wstring& xmlPath, std::vector<PacketItem>& items) {
  KTinyXml xml;
  bool result = xml.LoadFile(ansiPath(xmlPath).c_str()) && xml.Open("packet\\file\\item", 0);
  if (result) {
    do {
      PacketItem item;
      CStringT<wchar_t> path;
      xml.Read("path", path);
      xml.Read("fileflag", item.fileflag);
      xml.Read("installflag", item.installflag);
      item.path = root + path.GetString();
      items.push_back(item);
    } while (xml.NextSibling(nullptr));
  }
  printf("ParseConfig return:%d\n", result ? 1 : 0);
  return result;
}

bool MakePacketData(const std::wstring& outputPath, const std::wstring& root, const std::wstring& xmlPath) {
  // The copy and the item paths are made from the root with its separator.
  const std::wstring base = endsWithSeparator(root) ? root : root + L'/';
  const std::wstring copyPath = base + L"packet.xml";
  // A manifest that already lies where its copy goes is packed as it is and kept.
  const bool inPlace = FullPath(copyPath) == FullPath(xmlPath);
  std::vector<PacketItem> items;
  bool result = ParseConfig(base, xmlPath, items) && (inPlace || CopyFileW(xmlPath.c_str(), copyPath.c_str(), FALSE));
  if (result) {
    items.push_back(PacketItem{copyPath, 0, 2});
    printf("total count :%d", static_cast<int>(items.size()));
    result = CompressItems(outputPath, base, items);
    if (result && !inPlace) DeleteFileW(copyPath.c_str());
  }
  printf("MakePacketData result:%d", result ? 1 : 0);
  fflush(stdout);
  return result;
}

bool CompressItems(const std::wstring& outputPath, const std::wstring& root, const std::vector<PacketItem>& items) {
  I7zCompress* compress = Create7zCompress();
  if (!compress) return false;
  compress->SetRoot(root.c_str());
  bool listed = true;
  for (const PacketItem& item : items) {
    const std::wstring path = FullPath(item.path);
    const bool folder = item.fileflag == 4;
    const HRESULT hr = folder ? compress->AddFolder(path.c_str()) : compress->AddFile(path.c_str());
    if (hr < 0) {
      printf(folder ? "addFolder fail %s" : "AddFile fail %s", vxplatform::wideToUtf8(path).c_str());
      fflush(stdout);
      listed = false;
      break;
    }
  }
  const bool result = listed && compress->Compress(outputPath.c_str()) >= 0;
  compress->Release();
  return result;
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[kFullPathRoom];
  const DWORD n = GetFullPathNameW(path.c_str(), kFullPathRoom, full, nullptr);
  if (n == 0 || n >= kFullPathRoom) return std::wstring();
  return std::wstring(full, n);
}

std::wstring DropLastSegment(const std::wstring& version) {
  const size_t dot = version.rfind(L'.');
  return dot == std::wstring::npos ? version : version.substr(0, dot);
}
