#pragma once
// Control API of the platform layer, for tests and settings.

#include <string>

namespace vxplatform {

// Folder that holds everything the layer keeps on disk: $VEXO_PLATFORM_ROOT when set,
// else the user's XDG data folder followed by "vexo-platform". No trailing separator.
std::string platformRoot();
// True when $VEXO_PLATFORM_ROOT is set and not empty.
bool hasPlatformRoot();

// ANSI code page used by CP_ACP conversions: 65001 (UTF-8) unless set. 0 restores the default.
void setAnsiCodePage(unsigned codePage);
unsigned ansiCodePage();

// Special folder answers. An override replaces the folder the shell gives for csidl;
// failing makes the query fail as when the shell knows no such folder.
void setSpecialFolder(int csidl, const std::string& path);
void setSpecialFolderFails(int csidl, bool fails);
void clearSpecialFolders();

}  // namespace vxplatform
