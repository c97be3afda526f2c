#pragma once
// Steps that the client's and the wallpaper product's application utilities share.

#include <QString>
#include <mutex>
#include <string>

#include "atl/cstringt.h"
#include "win/registry.h"

namespace vxapp {

// The roaming application-data folder followed by tail; false when the shell has none.
bool appDataFolder(const wchar_t* tail, std::wstring& folder);
// The folder of appDataFolder, created when its parent exists; false when there is no folder or
// it could not be made (path holds it then all the same). The QString form leaves path alone
// when there is no folder.
bool makeAppDataFolder(const wchar_t* tail, std::wstring& path);
bool makeAppDataFolder(const wchar_t* tail, QString& path);
// The same in the ANSI code page, with tail appended as it is.
bool appDataFolderA(const char* tail, std::string& folder);

// A registry text kept for the rest of the process once it has been read non-empty.
struct CachedText {
  std::mutex mutex;
  std::string text;
};
// The cached text, or the value read now (readAppReg, in the ANSI code page).
std::string cachedRegText(CachedText& cache, const wchar_t* name, const wchar_t* keyPath, HKEY root);

// Log lines of an installed program's start.
struct OpenLines {
  const char* method;          // "Class::method" the lines are logged under
  const char* missing;         // the program file is missing
  const char* fileNotFound;    // the shell did not find it
};
// Starts the program file below the installation folder: plainly, and through the shell's
// elevation prompt when that fails.
void openInstalledProgram(const CStringT<wchar_t>& installFolder, const wchar_t* programName, const QString& arguments,
                          const OpenLines& lines);

}  // namespace vxapp
