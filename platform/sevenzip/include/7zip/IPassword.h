#pragma once
// The password provider the archive code asks its callbacks for.

#include "win/oleauto.h"

extern const IID IID_ICryptoGetTextPassword;

struct ICryptoGetTextPassword : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) = 0;
};

VX_COM_INTERFACE(ICryptoGetTextPassword, IID_ICryptoGetTextPassword, IUnknown)
