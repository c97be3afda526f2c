#pragma once
// Shell links (shortcuts): the ShellLink class with IShellLinkW and IPersistFile.
// Here a shortcut is a small UTF-8 text file that IPersistFile::Load reads back.
// The Active Desktop's wallpaper and the shell's change notifications: recorded below the platform
// root (vxplatform/testing/desktop.h); nothing changes the desktop of this machine.

#include "win/error.h"  // HRESULT_FROM_WIN32
#include "win/findfile.h"
#include "win/objbase.h"
#include "win/process.h"  // show commands (SW_*)
#include "win/propidl.h"  // STGM_*

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#define SLGP_SHORTPATH 0x1
#define SLGP_UNCPRIORITY 0x2
#define SLGP_RAWPATH 0x4

extern const CLSID CLSID_ShellLink;
extern const IID IID_IShellLinkW;
extern const IID IID_IPersist;
extern const IID IID_IPersistFile;

struct IShellLinkW : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* data, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR args, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR args) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetShowCmd(int* showCmd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetShowCmd(int showCmd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) = 0;

 protected:
  ~IShellLinkW() = default;
};

struct IPersist : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

struct IPersistFile : public IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, DWORD mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR fileName, BOOL remember) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR fileName) = 0;
  // The current file in memory from CoTaskMemAlloc; S_FALSE when there is none.
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName) = 0;

 protected:
  ~IPersistFile() = default;
};

VX_COM_INTERFACE(IShellLinkW, IID_IShellLinkW, IUnknown)
VX_COM_INTERFACE(IPersist, IID_IPersist, IUnknown)
VX_COM_INTERFACE(IPersistFile, IID_IPersistFile, IPersist)

// The Active Desktop (class CLSID_ActiveDesktop): the wallpaper calls only. SetWallpaper and
// SetWallpaperOptions change the object; each ApplyChanges records the wallpaper and
// its style with the flags given.
extern const CLSID CLSID_ActiveDesktop;
extern const IID IID_IActiveDesktop;

#define WPSTYLE_CENTER 0
#define WPSTYLE_TILE 1
#define WPSTYLE_STRETCH 2
#define WPSTYLE_KEEPASPECT 3
#define WPSTYLE_CROPTOFIT 4
#define WPSTYLE_SPAN 5

#define AD_APPLY_SAVE 0x00000001
#define AD_APPLY_HTMLGEN 0x00000002
#define AD_APPLY_REFRESH 0x00000004
#define AD_APPLY_ALL (AD_APPLY_SAVE | AD_APPLY_HTMLGEN | AD_APPLY_REFRESH)

typedef struct _tagWALLPAPEROPT {
  DWORD dwSize;  // sizeof(WALLPAPEROPT)
  DWORD dwStyle;  // WPSTYLE_*
} WALLPAPEROPT, *LPWALLPAPEROPT;
typedef const WALLPAPEROPT* LPCWALLPAPEROPT;

struct IActiveDesktop : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ApplyChanges(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWallpaper(LPCWSTR wallpaper, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWallpaperOptions(LPCWALLPAPEROPT options, DWORD reserved) = 0;

 protected:
  ~IActiveDesktop() = default;
};

VX_COM_INTERFACE(IActiveDesktop, IID_IActiveDesktop, IUnknown)

// Shell change notifications: recorded, nothing else.
#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNF_IDLIST 0x0000
void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2);
