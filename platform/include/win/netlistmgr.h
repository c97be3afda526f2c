/*
 * Declares the COM interfaces for reading network state and for being told of changes. A caller
 * goes from the manager to an enumerator and from there to single connections, while the events
 * interface runs the other way: the caller implements it as a sink for the connection points of
 * win/ocidl.h. Results come back through out parameters, with the HRESULT carrying success or
 * failure.
 */
#pragma once
// Network List Manager: the machine's network connections and their connectivity events.
// An adapter here is a network interface of the machine; it counts as connected to the
// internet when it is up and carries a default route.

#include "win/objbase.h"
#include "win/ocidl.h"

// win/propidl.h declares this type and both values too; a unit may include both headers only while
// the definitions stay identical.
typedef short VARIANT_BOOL;
// True is -1, all bits set, so comparing a result with 1 or TRUE fails; compare with VARIANT_FALSE
// instead.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// Each nonzero value is a separate bit, so one result can describe both protocols: IPv4 and IPv6
// internet together give 0x40 | 0x400 = 0x440. Test with a mask, except for DISCONNECTED, which is
// zero and needs ==.
typedef enum NLM_CONNECTIVITY {
  NLM_CONNECTIVITY_DISCONNECTED = 0,
  NLM_CONNECTIVITY_IPV4_NOTRAFFIC = 0x1,
  NLM_CONNECTIVITY_IPV6_NOTRAFFIC = 0x2,
  NLM_CONNECTIVITY_IPV4_SUBNET = 0x10,
  NLM_CONNECTIVITY_IPV4_LOCALNETWORK = 0x20,
  NLM_CONNECTIVITY_IPV4_INTERNET = 0x40,
  NLM_CONNECTIVITY_IPV6_SUBNET = 0x100,
  NLM_CONNECTIVITY_IPV6_LOCALNETWORK = 0x200,
  NLM_CONNECTIVITY_IPV6_INTERNET = 0x400
} NLM_CONNECTIVITY;

typedef enum NLM_CONNECTION_PROPERTY_CHANGE {
  NLM_CONNECTION_PROPERTY_CHANGE_AUTHENTICATION = 0x1
} NLM_CONNECTION_PROPERTY_CHANGE;

extern const CLSID CLSID_NetworkListManager;
extern const IID IID_INetworkListManager;
extern const IID IID_INetworkConnection;
extern const IID IID_IEnumNetworkConnections;
extern const IID IID_INetworkConnectionEvents;

struct INetworkConnection : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* connectivity) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsConnectedToInternet(VARIANT_BOOL* connected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* connected) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionId(GUID* connectionId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdapterId(GUID* adapterId) = 0;
};

// S_FALSE is a success code, so a loop that tests SUCCEEDED doesn't notice the end.
struct IEnumNetworkConnections : public IUnknown {
  // S_OK when count elements were fetched, S_FALSE when fewer were left.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, INetworkConnection** elements, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
};

struct INetworkListManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections** connections) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsConnectedToInternet(VARIANT_BOOL* connected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* connected) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* connectivity) = 0;
};

struct INetworkConnectionEvents : public IUnknown {
  // The sink gets only a GUID, not the connection object.
  virtual HRESULT STDMETHODCALLTYPE NetworkConnectionConnectivityChanged(GUID connectionId,
                                                                        NLM_CONNECTIVITY newConnectivity) = 0;
  virtual HRESULT STDMETHODCALLTYPE NetworkConnectionPropertyChanged(GUID connectionId,
                                                                    NLM_CONNECTION_PROPERTY_CHANGE flags) = 0;
};

// Each line specializes vxplatform::ComInterface and opens that namespace itself, so it must stay
// outside any other namespace.
VX_COM_INTERFACE(INetworkConnection, IID_INetworkConnection, IUnknown)
VX_COM_INTERFACE(IEnumNetworkConnections, IID_IEnumNetworkConnections, IUnknown)
VX_COM_INTERFACE(INetworkListManager, IID_INetworkListManager, IUnknown)
VX_COM_INTERFACE(INetworkConnectionEvents, IID_INetworkConnectionEvents, IUnknown)
