#pragma once
// Classes the COM stand-in can create, and a base for its objects.

#include <atomic>

#include "win/objbase.h"

namespace vxplatform {

// Creates the audio device enumerator (mmdevice.cpp).
HRESULT createMMDeviceEnumerator(REFIID iid, void** object);
// Creates the Network List Manager (netmonitor.cpp).
HRESULT createNetworkListManager(REFIID iid, void** object);
// Creates a shell link (shelllink.cpp).
HRESULT createShellLink(REFIID iid, void** object);

// Reference counting and QueryInterface for an object with one interface besides IUnknown.
template <typename Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : m_iid(iid) {}
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == m_iid) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID& m_iid;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace vxplatform
