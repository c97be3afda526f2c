#pragma once
// The packing manifest packet.xml (its header values and its item list) and the payload: a 7z
// archive of the listed files with a copy of the manifest at its top. Diagnostics are printed
// on the standard output.

#include <string>
#include <vector>

// One entry of an item list.
struct PacketItem {
  std::wstring path;
  int fileflag = 0;  // 4: a folder, packed with everything below it; else one file
  int installflag = 2;
};

// Set one header value of the manifest and save it; false when it cannot be loaded, the element
// is missing or it cannot be saved.
bool WriteAppVer(const std::wstring& xmlPath, const std::wstring& value);  // packet\app ver
bool WritePid(const std::wstring& xmlPath, const std::wstring& value);     // packet\pid pid
bool WriteResVer(const std::wstring& xmlPath, const std::wstring& value);  // packet\res ver

// Appends the manifest's items (packet\file\item and every element after it), each path the root
// text followed directly by the item's path; false when the manifest cannot be loaded or lists
// no item.
bool ParseConfig(const std::wstring& root, const std::wstring& xmlPath, std::vector<PacketItem>& items);

// Writes the payload archive of the manifest's items below root, the manifest itself packed last
// under the name packet.xml at the archive's top (no file below root is written for it).
bool MakePacketData(const std::wstring& outputPath, const std::wstring& root, const std::wstring& xmlPath);

// Packs the items into one 7z archive, names relative to root, and the manifest (when given) as
// packet.xml; false when an item is refused (nothing is written then) or the archive cannot be
// written. An item that is a link, or whose path below root runs through one, is refused with a
// line naming it: nothing outside root is read.
bool CompressItems(const std::wstring& outputPath, const std::wstring& root, const std::vector<PacketItem>& items,
                   const std::wstring& manifestPath = std::wstring());

// The absolute form of a path; empty when it does not fit in 520 characters with its terminator.
std::wstring FullPath(const std::wstring& path);

// The version text before its last "." (6.8.2.1001 gives 6.8.2); a text without "." as it is.
std::wstring DropLastSegment(const std::wstring& version);
