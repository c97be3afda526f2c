#pragma once
// Shell links (shortcuts): the ShellLink class with IShellLinkW and IPersistFile.
// Here a shortcut is a small UTF-8 text file that IPersistFile::Load reads back.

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
