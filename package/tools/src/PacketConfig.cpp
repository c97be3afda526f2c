/*
 * Stamps values into the manifest and turns its item list into a 7z archive. MakePacketData has
 * ParseConfig make paths from the root and the items, then passes them to CompressItems, which
 * checks each for links and lists it with the compressor before anything is compressed. One
 * refused item ends the job without an archive. The path and version helpers at the end also serve
 * the packaging jobs.
 */
#include "PacketConfig.h"

#include <cstdio>

#include "I7zCompress.h"
#include "framework/storage/KTinyXml.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"
#include "win/fileops.h"
#include "vxplatform/paths.h"

namespace {

constexpr DWORD kFullPathRoom = 520;

std::string ansiPath(const std::wstring& path) {
  // The length -1 makes the count include the terminating zero: a.xml in a single-byte code page
  // gives 6. The second call fills that room and the resize drops the zero.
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
  // The chain stops at the first failure, so the file is saved only when the element was found and
  // the attribute written.
  return xml.LoadFile(path.c_str()) && xml.Open(element, 0) && xml.Write(attribute, value.c_str()) &&
         xml.SaveFile(path.c_str());
}

// The path without separators at its end (the root "/" stays).
std::wstring trimmed(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
  return path;
}

// The first part of the path, below the root, that is a link, the path itself included (also
// when it is the root or lies outside it); empty when there is none.
std::wstring linkOnTheWay(const std::wstring& root, const std::wstring& path) {
  const std::wstring full = trimmed(path);
  // The root must end with a separator, so the walk starts at the first name below it. Root /r/
  // and path /r/a/b test /r/a, then /r/a/b. For a path outside the root the search starts at its
  // end, so only the path itself is tested.
  std::size_t at = vxplatform::pathStartsWith(full.c_str(), root.c_str()) ? root.size() : full.size();
  for (;;) {
    const std::size_t end = full.find_first_of(L"/\\", at);
    const std::wstring part = full.substr(0, end);
    if (!part.empty() && part.size() >= at) {
      const DWORD attributes = GetFileAttributesW(part.c_str());
      // The invalid value has all bits set and would look like a link, so it is ruled out first; a
      // part that does not exist is passed over.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return part;
    }
    if (end == std::wstring::npos) return std::wstring();
    at = end + 1;
  }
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
  // Opens the first item, which is why the loop below reads before it moves on to the next
  // sibling.
  bool result = xml.LoadFile(ansiPath(xmlPath).c_str()) && xml.Open("packet\\file\\item", 0);
  if (result) {
    do {
      PacketItem item;
      CStringT<wchar_t> path;
      xml.Read("path", path);
      xml.Read("fileflag", item.fileflag);
      xml.Read("installflag", item.installflag);
      // Joined without adding a separator, so root must bring its own: /r/ and bin/a.dll give
      // /r/bin/a.dll, while /r would give /rbin/a.dll.
      item.path = root + path.GetString();
      items.push_back(item);
    } while (xml.NextSibling(nullptr));
  }
  printf("ParseConfig return:%d\n", result ? 1 : 0);
  return result;
}

bool MakePacketData(const std::wstring& outputPath, const std::wstring& root, const std::wstring& xmlPath) {
  // The item paths are made from the root with its separator.
  const std::wstring base = endsWithSeparator(root) ? root : root + L'/';
  std::vector<PacketItem> items;
  bool result = ParseConfig(base, xmlPath, items);
  if (result) {
    // The one added is the manifest: three items print 4.
    printf("total count :%d", static_cast<int>(items.size() + 1));
    // The manifest goes in as packet.xml at the top, read where it lies: no file below the root
    // is written or removed for it.
    result = CompressItems(outputPath, base, items, xmlPath);
  }
  printf("MakePacketData result:%d", result ? 1 : 0);
  fflush(stdout);
  return result;
}

bool CompressItems(const std::wstring& outputPath, const std::wstring& root, const std::vector<PacketItem>& items,
                   const std::wstring& manifestPath) {
  I7zCompress* compress = Create7zCompress();
  if (!compress) return false;
  compress->SetRoot(root.c_str());
  std::wstring fullRoot = FullPath(root);
  // linkOnTheWay needs the separator at the end, to start behind it and to keep /r from matching
  // /root2.
  if (!endsWithSeparator(fullRoot)) fullRoot += L'/';
  bool listed = true;
  for (const PacketItem& item : items) {
    const std::wstring path = FullPath(item.path);
    const bool folder = item.fileflag == 4;
    // Nothing outside the root is read: an item that is a link, or lies behind one, is refused.
    const std::wstring link = path.empty() ? std::wstring() : linkOnTheWay(fullRoot, path);
    if (!link.empty()) {
      const std::string name = vxplatform::wideToUtf8(path);
      // Equal paths mean the item itself is the link; otherwise the link is a folder above it. The
      // item is trimmed because linkOnTheWay returns its parts without an end separator.
      if (link == trimmed(path)) {
        printf("%s is a link, not packed\n", name.c_str());
      } else {
        printf("%s lies behind the link %s, not packed\n", name.c_str(), vxplatform::wideToUtf8(link).c_str());
      }
      fflush(stdout);
      // Leaves the loop rather than the function, so that the compressor is still released below.
      listed = false;
      break;
    }
    const HRESULT hr = folder ? compress->AddFolder(path.c_str()) : compress->AddFile(path.c_str());
    if (hr < 0) {
      printf(folder ? "addFolder fail %s" : "AddFile fail %s", vxplatform::wideToUtf8(path).c_str());
      fflush(stdout);
      listed = false;
      break;
    }
  }
  if (listed && !manifestPath.empty() && compress->AddFileAs(FullPath(manifestPath).c_str(), L"packet.xml") < 0)
    listed = false;
  // Compression starts only with a complete list, so a refused item leaves no partial archive.
  const bool result = listed && compress->Compress(outputPath.c_str()) >= 0;
  compress->Release();
  return result;
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[kFullPathRoom];
  const DWORD n = GetFullPathNameW(path.c_str(), kFullPathRoom, full, nullptr);
  // On success n leaves out the terminating zero; when the room is too small it is the size
  // needed. A path of 519 characters fits, one of 520 gives 521 and is refused. The empty result
  // marks failure.
  if (n == 0 || n >= kFullPathRoom) return std::wstring();
  return std::wstring(full, n);
}

std::wstring DropLastSegment(const std::wstring& version) {
  const size_t dot = version.rfind(L'.');
  // The last dot decides: 10.4.2 gives 10.4, 7 stays 7, and .5 gives an empty text.
  return dot == std::wstring::npos ? version : version.substr(0, dot);
}
