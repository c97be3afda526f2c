#pragma once
// 7-Zip's own archive code from the system's plug-in (Debian's p7zip-full installs it as
// /usr/lib/p7zip/7z.so). It is loaded once, on first use, and checked before any object of it
// is made: its interface type (IUnknown without a virtual destructor), its version, the ids of
// the interfaces passed across, the 7z format's class and the LZMA, BCJ and BCJ2 coders. A
// refused check leaves the built-in code in charge, with a log line saying why.
//
// Strings crossing into the plug-in are made by its own allocator and strings it hands out are
// freed by it: its BSTR block starts elsewhere than the platform's.

#include "Common/MyTypes.h"
#include "win/oleauto.h"
#include "win/propidl.h"

namespace sevenzip {

class Plugin {
 public:
  // The plug-in when it is installed, passed its checks and is not switched off; else null.
  // VX_7Z_PLUGIN switches: "off" keeps the built-in code, a path (with a '/') names the file.
  static const Plugin* active();

  // A new 7z handler of the plug-in, its face iid handed out with one reference.
  HRESULT createHandler(const IID& iid, void** object) const;

  // A BSTR of the plug-in's own allocator holding text's length characters; null without memory.
  BSTR allocString(const wchar_t* text, UINT length) const;
  // Empties a value the plug-in filled in (its strings go back to its allocator).
  void clearValue(PROPVARIANT& value) const;
  // Moves a value the plug-in filled in into out, its string made anew by the platform.
  HRESULT takeValue(PROPVARIANT& value, PROPVARIANT* out) const;
  // Copies a value of the platform for the plug-in (a string made by its allocator).
  HRESULT copyValueIn(const PROPVARIANT& value, PROPVARIANT& out) const;

  // The plug-in's version: major << 16 | minor.
  UInt32 version() const { return m_version; }

  struct Functions;

 private:
  Plugin() = default;
  static const Plugin* load();

  void* m_library = nullptr;
  const Functions* m_functions = nullptr;
  UInt32 m_version = 0;
};

}  // namespace sevenzip
