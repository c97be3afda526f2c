#pragma once
// The installer file: a template program with a trailer behind it. The program's PE header field
// TimeDateStamp holds the offset S at which the trailer begins; little-endian throughout:
//   S       "zzd."                      marker, no terminator
//   S + 4   16-bit 1
//   S + 6   32-bit L, then L bytes      channel, zero-terminated (L counts the zero)
//   then    32-bit L, then L bytes      "appVer&&resVer", each without its last part
//   then    32-bit L, then L bytes      architecture
//   then    32-bit P, 32-bit checksum   payload size and Crc32Update over it from 0
//   then    P bytes                     the payload 7z archive
// The texts are in the system ANSI code page, at most kMaxTrailerText bytes each. The writer's
// diagnostics go to the standard output.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "win/types.h"

constexpr char kTrailerMarker[4] = {'z', 'z', 'd', '.'};
constexpr std::uint16_t kTrailerFixedValue = 1;
constexpr std::size_t kMaxTrailerText = 1023;

// CRC-32 (reflected polynomial 0xEDB88320) of the bytes, continuing from `crc`, with no inversion
// at either end: a run starts from 0.
std::uint32_t Crc32Update(std::uint32_t crc, const void* bytes, std::size_t length);

// The text in the system ANSI code page; empty when it cannot be converted.
std::string ToAnsi(const std::wstring& text);

// Copies count bytes from the source's position to the destination's; false when a read or write
// fails or the source ends before count bytes were read.
bool CopyFileData(HANDLE destination, HANDLE source, std::uint64_t count);

// Builds the installer at targetPath from the template: a copy of it in a new file beside the
// target gets fileVersion stamped into its version resource when one is
// given (whether that succeeds does not matter), the trailer offset in its header and the trailer
// with the payload; it replaces the target only once complete, and is removed on failure. A text
// longer than kMaxTrailerText bytes, a template that is no PE image or one of 4 GiB or more, an
// empty payload or one whose checksum is 0 is refused.
bool MakePacket(const std::wstring& templatePath, const std::wstring& payloadPath, const std::string& versions,
                const std::wstring& targetPath, const std::string& channel, const std::string& arch,
                const std::optional<std::wstring>& fileVersion = std::nullopt);

// Appends the payload's size, checksum and bytes to the installer file that MakePacket holds open.
bool ExpandPacket(const std::wstring& payloadPath);

// What an installer's trailer holds, as the installer reads it.
struct InstallerTrailer {
  std::uint32_t timeDateStamp = 0;  // the header field: where the trailer begins
  std::uint16_t fixedValue = 0;
  std::string channel;
  std::string versions;
  std::string arch;
  std::uint32_t payloadSize = 0;
  std::uint32_t checksum = 0;
  std::uint64_t payloadOffset = 0;
};

// Reads the trailer of an installer file, and its payload into *payload when given; false when
// the file is no PE image, the header's offset does not point at the marker, a length runs past
// the file or a text lacks its terminator, the payload does not end the file, or its checksum
// does not match.
bool ReadInstallerTrailer(const std::wstring& installerPath, InstallerTrailer& trailer,
                          std::string* payload = nullptr);
