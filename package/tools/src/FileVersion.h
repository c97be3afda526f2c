#pragma once
// The single-file jobs of vexoTools: stamping a version into a program file's version resource,
// and unpacking a 7z archive into a folder.

#include <string>

// Reads a version of one to four decimal numbers of 0 to 65535 joined by dots (missing parts read
// 0) into parts; false for any other text, nothing left out or cut.
bool ParseFileVersion(const std::wstring& version, int parts[4]);

// Writes the four-part version (numbers that are missing read 0) into the fixed file information
// (file and product version, 16 bits a part) and the FileVersion and ProductVersion texts of the
// first translation's string table, and stores the block as the version resource 1 in language
// 2052 (0x0804), whatever language the file's own one has. True when the file was rewritten; a
// version ParseFileVersion refuses (with a line on stderr), a file without version information, or
// one that cannot take the resource, is left untouched.
bool UpdateFileVersion(const std::wstring& filePath, const std::wstring& version);

// Unpacks the 7z archive into the folder, the archive read into memory first; true when every entry was
// written. An empty or missing archive, or one of 2 GiB or more, gives false.
bool ExtractPacket(const std::wstring& archivePath, const std::wstring& folderPath);
