#pragma once
// Audio endpoint devices. The render endpoints are this machine's sound cards that can play
// (ALSA's card list), or a list set through vxplatform/testing/audio.h.

#include "win/propidl.h"

typedef enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2, EDataFlow_enum_count = 3 } EDataFlow;
typedef enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2, ERole_enum_count = 3 } ERole;

#define DEVICE_STATE_ACTIVE 0x00000001
#define DEVICE_STATE_DISABLED 0x00000002
#define DEVICE_STATE_NOTPRESENT 0x00000004
#define DEVICE_STATE_UNPLUGGED 0x00000008
#define DEVICE_STATEMASK_ALL 0x0000000f

extern const CLSID CLSID_MMDeviceEnumerator;
extern const IID IID_IMMDeviceEnumerator;
extern const IID IID_IMMDeviceCollection;
extern const IID IID_IMMDevice;

// The endpoint's friendly name (VT_LPWSTR).
extern const PROPERTYKEY PKEY_Device_FriendlyName;
// The endpoint's GUID as "{...}" text (VT_LPWSTR).
extern const PROPERTYKEY PKEY_AudioEndpoint_GUID;

struct IMMDevice : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
};

struct IMMDeviceCollection : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) = 0;
};

struct IMMDeviceEnumerator : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                                                       IMMDeviceCollection** devices) = 0;
};

VX_COM_INTERFACE(IMMDevice, IID_IMMDevice, IUnknown)
VX_COM_INTERFACE(IMMDeviceCollection, IID_IMMDeviceCollection, IUnknown)
VX_COM_INTERFACE(IMMDeviceEnumerator, IID_IMMDeviceEnumerator, IUnknown)
