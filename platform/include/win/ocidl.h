#pragma once
// Connection points: how an object hands events to the sinks advised to it.

#include "win/objbase.h"

#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200L)
#define CONNECT_E_ADVISELIMIT ((HRESULT)0x80040201L)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202L)

extern const IID IID_IConnectionPoint;
extern const IID IID_IConnectionPointContainer;

struct IConnectionPointContainer;

struct IConnectionPoint : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // Holds a reference of the sink until Unadvise.
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
};

struct IConnectionPointContainer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

VX_COM_INTERFACE(IConnectionPoint, IID_IConnectionPoint, IUnknown)
VX_COM_INTERFACE(IConnectionPointContainer, IID_IConnectionPointContainer, IUnknown)
