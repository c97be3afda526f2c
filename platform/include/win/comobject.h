#pragma once
// A COM object implementing one or several interfaces:
//
//   class ShellLink final : public vxplatform::ComObject<IShellLinkW, IPersistFile> { ... };
//
// QueryInterface answers IID_IUnknown, the IID of each listed interface and of every interface
// these extend (as declared with VX_COM_INTERFACE); IUnknown is always the first interface, so
// the object has one identity. All interfaces share one reference count, safe to use from any
// thread. A new object holds one reference, owned by whoever made it; the last Release deletes it.

#include <atomic>
#include <type_traits>
#include <utility>

#include "win/objbase.h"

namespace vxplatform {

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = riid == IID_IUnknown ? static_cast<IUnknown*>(static_cast<First*>(this)) : find(riid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  void* find(REFIID riid) {
    void* found = nullptr;
    (void)((found = lookup<First>(static_cast<First*>(this), riid)) ||
           ... || (found = lookup<Rest>(static_cast<Rest*>(this), riid)));
    return found;
  }
  // The interface pointer for riid if it is Interface or one it extends, else null.
  template <typename Interface>
  static void* lookup(Interface* self, REFIID riid) {
    using Base = typename ComInterface<Interface>::Base;
    if (riid == ComInterface<Interface>::iid()) return self;
    if constexpr (std::is_same_v<Base, IUnknown>) {
      return nullptr;
    } else {
      return lookup<Base>(self, riid);
    }
  }

  std::atomic<ULONG> m_refs{1};
};

// Makes a T and asks it for riid, as a class factory does: on success *object holds the only
// reference; on failure the new object is gone and *object is null.
template <typename T, typename... Args>
HRESULT createComObject(REFIID riid, void** object, Args&&... args) {
  T* created = new T(std::forward<Args>(args)...);
  const HRESULT hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

}  // namespace vxplatform
