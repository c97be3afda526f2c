/*
 * Loads a shortcut through COM and copies its fields into plain strings. When the object cannot be
 * made, the result keeps its failure codes and empty texts.
 */
#include "support/ShellLinks.h"

#include "win/shlobj.h"

namespace vxtest {

LinkFields readLink(const std::wstring& link) {
  LinkFields out;
  // CoUninitialize must match a successful CoInitialize only, so the outcome is remembered until
  // the interfaces are released.
  const bool comStarted = SUCCEEDED(CoInitialize(nullptr));
  IShellLinkW* shell = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<LPVOID*>(&shell)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      out.loaded = file->Load(link.c_str(), STGM_READ);
      wchar_t buf[MAX_PATH] = {};
      out.pathResult = shell->GetPath(buf, MAX_PATH, nullptr, 0);
      // Each text is copied out before the next call reuses the buffer.
      out.path = buf;
      shell->GetArguments(buf, MAX_PATH);
      out.arguments = buf;
      shell->GetDescription(buf, MAX_PATH);
      out.description = buf;
      shell->GetShowCmd(&out.show);
      file->Release();
    }
    shell->Release();
  }
  if (comStarted) CoUninitialize();
  return out;
}

}  // namespace vxtest
