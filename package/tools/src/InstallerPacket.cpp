/*
 * Builds an installer by appending a trailer and a payload archive to a copy of a template
 * program, and reads such a file back. MakePacket drives the writing in a fixed order: copy,
 * version resource, trailer offset in the PE header, trailer, payload, move to the target. Each
 * step relies on the file length the one before it left. The open file is shared with ExpandPacket
 * through g_installerFile, so one process can build only one installer at a time.
 * ReadInstallerTrailer walks the same layout and accepts a file only when the lengths and the
 * checksum agree.
 */
#include "InstallerPacket.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "FileVersion.h"
#include "SideFile.h"
#include "framework/utils/StringUtil.h"
#include "win/fileapi.h"
#include "win/fileops.h"
#include "win/kernel.h"
#include "win/namedobjects.h"
#include "win/strconv.h"

namespace {

// The block size does not affect the checksum, as Crc32Update carries on from the previous block.
constexpr DWORD kCrcBlock = 4096;
constexpr DWORD kCopyBlock = 65536;
// Where the DOS header keeps the 32-bit file offset of the PE signature.
constexpr std::uint32_t kLfanewOffset = 0x3C;
constexpr std::uint32_t kTimeDateStampOffset = 8;  // from the "PE\0\0" signature
constexpr std::uint32_t kPeHeadersSize = 24;       // signature and file header

// The installer file while its trailer is written; MakePacket and ExpandPacket both append to it.
HANDLE g_installerFile = INVALID_HANDLE_VALUE;

// Puts the value together byte by byte, so neither the alignment of p nor the host's byte order
// matters: 00 10 02 00 reads as 0x00021000.
std::uint32_t readLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void writeLe32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The offset of the PE signature when the image has one with a whole file header, else 0.
std::uint32_t peHeaderOffset(const std::uint8_t* image, std::uint64_t size) {
  // The size test comes first: from 64 bytes on, both the two letters and the four bytes at 0x3C
  // can be read.
  if (size < kLfanewOffset + 4 || image[0] != 'M' || image[1] != 'Z') return 0;
  const std::uint32_t lfanew = readLe32(image + kLfanewOffset);
  // An offset below 2 would overlap the MZ letters, and refusing it leaves 0 free to mean failure.
  // The sum is made in 64 bits: in 32 bits 0xFFFFFFF0 + 24 would wrap to 8 and pass.
  if (lfanew < 2 || static_cast<std::uint64_t>(lfanew) + kPeHeadersSize > size) return 0;
  if (std::memcmp(image + lfanew, "PE\0\0", 4) != 0) return 0;
  return lfanew;
}

// Writes every byte at the file's end; false when a write fails or writes nothing.
bool appendAll(HANDLE file, const void* data, DWORD size) {
  // 0xFFFFFFFF can also be the low half of a real position, so the last error decides whether the
  // seek failed.
  if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
    return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    DWORD written = 0;
    // A write may take fewer bytes than asked, so the loop goes on with the rest. One that takes
    // none ends it, or it would spin forever.
    if (!WriteFile(file, p, size, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

bool appendLe32(HANDLE file, std::uint32_t value) {
  std::uint8_t bytes[4];
  writeLe32(bytes, value);
  return appendAll(file, bytes, sizeof bytes);
}

std::wstring ownProgramPath() {
  wchar_t path[MAX_PATH] = {0};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Writes S, the file's size and so the offset of the trailer to come, into TimeDateStamp.
bool stampTrailerOffset(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    printf("LoadImageToMem CreateFile error:%d, path:%ls\n", static_cast<int>(GetLastError()), path.c_str());
    return false;
  }
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  // The offset must fit the 32-bit header field, hence no file of 4 GiB or more; the lower bound
  // keeps the read at 0x3C inside the file.
  if (high != 0 || size < kLfanewOffset + 4) {
    printf("MakePacket: %ls is no PE image or too big\n", path.c_str());
    CloseHandle(file);
    return false;
  }
  bool stamped = false;
  // Maps the whole file at its present length. Writing through the view changes bytes in place and
  // leaves the length alone, so the stamped size stays right.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  if (!mapping) {
    printf("CreateFileByMem CreateFileMapping error:%d, path:%ls\n", static_cast<int>(GetLastError()),
           ownProgramPath().c_str());
  } else if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) {
    auto* image = static_cast<std::uint8_t*>(view);
    if (const std::uint32_t pe = peHeaderOffset(image, size)) {
      // With the signature at 0x80 the field lies at 0x88. A file of 200000 bytes (0x30D40) gets
      // 40 0D 03 00 there.
      writeLe32(image + pe + kTimeDateStampOffset, size);
      printf("pfh->TimeDateStamp = :%d\n", static_cast<int>(size));
      stamped = true;
    } else {
      printf("MakePacket: %ls is no PE image\n", path.c_str());
    }
    UnmapViewOfFile(view);
  } else {
    printf("CreateFileByMem MapViewOfFile error:%d, path:%ls\n", static_cast<int>(GetLastError()),
           ownProgramPath().c_str());
  }
  if (mapping) CloseHandle(mapping);
  CloseHandle(file);
  return stamped;
}

// Appends the marker, the fixed value and the three texts, then the payload.
bool appendTrailer(const std::string texts[3], const std::wstring& payloadPath) {
  // The marker must be the first thing appended after stampTrailerOffset; any byte written in
  // between would move it away from the stamped offset.
  if (!appendAll(g_installerFile, kTrailerMarker, sizeof kTrailerMarker)) return false;
  const std::uint8_t fixed[2] = {kTrailerFixedValue & 0xFF, kTrailerFixedValue >> 8};
  if (!appendAll(g_installerFile, fixed, sizeof fixed)) return false;
  for (int i = 0; i < 3; ++i) {
    // The length counts the terminating zero, which c_str supplies: abc is stored as 4 and four
    // bytes, an empty text as 1 and a single zero.
    const DWORD length = static_cast<DWORD>(texts[i].size() + 1);
    if (!appendLe32(g_installerFile, length) || !appendAll(g_installerFile, texts[i].c_str(), length)) return false;
  }
  return ExpandPacket(payloadPath);
}

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* bytes, std::size_t length) {
  // Filled once, on the first call. An entry is the effect of eight single-bit steps on one byte
  // value, so the loop below can take a whole byte at a time.
  static const struct Table {
    std::uint32_t values[256];
    Table() {
      for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        values[i] = c;
      }
    }
  } table;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // The low byte of the running value, mixed with the next byte, picks the entry. As entry 0 is 0,
  // zero bytes leave a running value of 0 unchanged.
  for (std::size_t i = 0; i < length; ++i) crc = table.values[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::string ToAnsi(const std::wstring& text) {
  std::string out;
  return StringUtil::UnicodeToMBCS(text, out, CP_ACP) ? out : std::string();
}

bool CopyFileData(HANDLE destination, HANDLE source, std::uint64_t count) {
  std::vector<std::uint8_t> block(kCopyBlock);
  while (count > 0) {
    // A count of 70000 is copied as 65536 and then 4464 bytes.
    const DWORD want = count < kCopyBlock ? static_cast<DWORD>(count) : kCopyBlock;
    DWORD read = 0;
    // A source shorter than count would leave the trailer's size wrong: it counts as a failure.
    if (!ReadFile(source, block.data(), want, &read, nullptr) || read == 0) return false;
    if (!appendAll(destination, block.data(), read)) return false;
    // Counts what was really read, as a read may return less than was wanted.
    count -= read;
  }
  return true;
}

bool ExpandPacket(const std::wstring& payloadPath) {
  HANDLE payload = CreateFileW(payloadPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  bool result = false;
  if (payload != INVALID_HANDLE_VALUE) {
    DWORD high = 0;
    const DWORD size = GetFileSize(payload, &high);
    // The size goes out before the checksum, as the trailer demands. It must be non-zero and fit
    // into 32 bits.
    if (size != 0 && size != INVALID_FILE_SIZE && high == 0 && appendLe32(g_installerFile, size)) {
      std::uint32_t crc = 0;
      std::vector<std::uint8_t> block(kCrcBlock);
      for (;;) {
        DWORD read = 0;
        if (!ReadFile(payload, block.data(), kCrcBlock, &read, nullptr)) {
          // Zero doubles as the mark of a failed read; the test below then refuses the payload.
          crc = 0;
          break;
        }
        if (read == 0) break;
        crc = Crc32Update(crc, block.data(), read);
      }
      printf("uCrc32 = :%u\n", crc);
      // The checksum pass left the payload's position at its end, so it goes back to the start
      // before the bytes are copied.
      result = crc != 0 && appendLe32(g_installerFile, crc) &&
               SetFilePointer(payload, 0, nullptr, FILE_BEGIN) == 0 && CopyFileData(g_installerFile, payload, size);
    }
    CloseHandle(payload);
  }
  printf("ExpandPacket return:%d\n", result ? 1 : 0);
  return result;
}

bool MakePacket(const std::wstring& templatePath, const std::wstring& payloadPath, const std::string& versions,
                const std::wstring& targetPath, const std::string& channel, const std::string& arch,
                const std::optional<std::wstring>& fileVersion) {
  // The trailer's order, which differs from that of the parameters; kTextNames must follow the
  // same order.
  const std::string texts[3] = {channel, versions, arch};
  static const char* const kTextNames[3] = {"channel", "versions", "architecture"};
  for (int i = 0; i < 3; ++i) {
    // The limit leaves out the terminating zero: 1023 bytes pass and are stored with the length
    // 1024.
    if (texts[i].size() > kMaxTrailerText) {
      printf("MakePacket: the %s text is %d bytes long, more than %d\n", kTextNames[i],
             static_cast<int>(texts[i].size()), static_cast<int>(kMaxTrailerText));
      return false;
    }
  }

  // Built in a new file of our own beside the target and put in its place only once whole.
  CStringW workFile;
  HANDLE created = CreateBeside(CStringW(targetPath.c_str()), GENERIC_WRITE, 0, workFile);
  // Closed at once because the copy opens the file by name; FALSE lets CopyFileW overwrite the
  // empty file.
  if (created != INVALID_HANDLE_VALUE) CloseHandle(created);
  const std::wstring work(workFile.GetString());
  bool result = created != INVALID_HANDLE_VALUE && CopyFileW(templatePath.c_str(), work.c_str(), FALSE) != FALSE;
  if (!result) printf("MakePacket: cannot copy %ls to %ls\n", templatePath.c_str(), targetPath.c_str());
  // Must come before the offset is stamped, since a new resource can change the file's length. If
  // 200000 bytes grow to 200704, the trailer starts at 200704.
  if (result && fileVersion) UpdateFileVersion(work, *fileVersion);
  result = result && stampTrailerOffset(work);
  if (result) {
    g_installerFile = CreateFileW(work.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    result = g_installerFile != INVALID_HANDLE_VALUE && appendTrailer(texts, payloadPath);
  }
  // The handle shares the file for reading only, so it is closed before the move or the deletion.
  // The reset keeps a later call that fails early from closing it again.
  if (g_installerFile != INVALID_HANDLE_VALUE) {
    CloseHandle(g_installerFile);
    g_installerFile = INVALID_HANDLE_VALUE;
  }
  // The work file lies beside the target, so this is a rename within one folder and the target
  // does not appear half written.
  result = result && MoveFileExW(work.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!result && !work.empty()) DeleteFileW(work.c_str());
  ReleaseBeside(workFile);
  printf("MakePacket result:%d", result ? 1 : 0);
  fflush(stdout);
  return result;
}

bool ReadInstallerTrailer(const std::wstring& installerPath, InstallerTrailer& trailer, std::string* payload) {
  HANDLE file = CreateFileW(installerPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  std::vector<std::uint8_t> bytes;
  bool read = GetFileSizeEx(file, &size) && size.QuadPart < (1LL << 32);
  if (read) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (read && done < bytes.size()) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kCopyBlock));
      // A read that brings nothing before the expected size is reached means the file got shorter,
      // and counts as a failure.
      read = ReadFile(file, bytes.data() + done, want, &n, nullptr) && n > 0;
      done += n;
    }
  }
  CloseHandle(file);
  if (!read) return false;

  const std::uint64_t end = bytes.size();
  const std::uint32_t pe = peHeaderOffset(bytes.data(), end);
  if (!pe) return false;
  // Cleared here and filled step by step, so after a false result it may hold part of a trailer;
  // use it only after true.
  trailer = InstallerTrailer();
  trailer.timeDateStamp = readLe32(bytes.data() + pe + kTimeDateStampOffset);
  // Held in 64 bits so that adding a 32-bit length from the file cannot wrap past the bounds tests
  // below.
  std::uint64_t at = trailer.timeDateStamp;
  if (at + 6 > end || std::memcmp(bytes.data() + at, kTrailerMarker, sizeof kTrailerMarker) != 0) return false;
  trailer.fixedValue = static_cast<std::uint16_t>(bytes[at + 4] | (bytes[at + 5] << 8));
  at += 6;
  for (std::string* text : {&trailer.channel, &trailer.versions, &trailer.arch}) {
    if (at + 4 > end) return false;
    const std::uint32_t length = readLe32(bytes.data() + at);
    at += 4;
    // The tests run in this order for a reason: a length of at least 1 that fits the file makes
    // the look at the last byte valid.
    if (length == 0 || at + length > end || bytes[at + length - 1] != 0) return false;
    text->assign(reinterpret_cast<const char*>(bytes.data() + at), length - 1);
    // A zero before the terminator is refused, so the text is the same whether read by its length
    // or up to its first zero.
    if (text->find('\0') != std::string::npos) return false;
    at += length;
  }
  if (at + 8 > end) return false;
  trailer.payloadSize = readLe32(bytes.data() + at);
  trailer.checksum = readLe32(bytes.data() + at + 4);
  trailer.payloadOffset = at + 8;
  // With the trailer at 200000 and the texts abc, 3.2.1&&5.0 and x64, the payload starts at 200000
  // + 6 + 8 + 15 + 8 + 8 = 200045; 1000 payload bytes then need a file of exactly 201045.
  if (trailer.payloadOffset + trailer.payloadSize != end) return false;
  const std::uint8_t* data = bytes.data() + trailer.payloadOffset;
  // Comes after the length test, which ensures that payloadSize bytes are really there to be read.
  if (Crc32Update(0, data, trailer.payloadSize) != trailer.checksum) return false;
  if (payload) payload->assign(reinterpret_cast<const char*>(data), trailer.payloadSize);
  return true;
}
