#pragma once
// Reference counting in the archive code's manner.
//
// An object derives from its interfaces and from CMyUnknownImp, and implements QueryInterface,
// AddRef and Release itself (AddRef and Release over addRefImp and releaseImp). A new object
// has no reference: whoever makes it takes the first one, usually by handing it to a
// CMyComPtr. The count is not guarded: an object is used by one thread at a time.

#include "Common/MyTypes.h"
#include "win/objbase.h"

class CMyUnknownImp {
 public:
  CMyUnknownImp() = default;
  CMyUnknownImp(const CMyUnknownImp&) = delete;
  CMyUnknownImp& operator=(const CMyUnknownImp&) = delete;
  virtual ~CMyUnknownImp() = default;

 protected:
  ULONG addRefImp() { return static_cast<ULONG>(++m_RefCount); }
  // Deletes the object when the count reaches zero.
  ULONG releaseImp() {
    if (--m_RefCount != 0) return static_cast<ULONG>(m_RefCount);
    delete this;
    return 0;
  }

  Int32 m_RefCount = 0;
};

// Holds one reference to an interface.
template <class T>
class CMyComPtr {
 public:
  CMyComPtr() = default;
  CMyComPtr(T* p) : m_p(p) {  // NOLINT(google-explicit-constructor): takes a reference, as the archive code does
    if (m_p) m_p->AddRef();
  }
  CMyComPtr(const CMyComPtr& other) : CMyComPtr(other.m_p) {}
  ~CMyComPtr() { Release(); }

  CMyComPtr& operator=(T* p) {
    if (p) p->AddRef();
    Release();
    m_p = p;
    return *this;
  }
  CMyComPtr& operator=(const CMyComPtr& other) { return *this = other.m_p; }

  // Gives the reference back; the pointer is null afterwards.
  void Release() {
    T* p = m_p;
    m_p = nullptr;
    if (p) p->Release();
  }
  // Takes over a reference that p already holds.
  void Attach(T* p) {
    Release();
    m_p = p;
  }
  // Gives the reference up to the caller without releasing it.
  T* Detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

  operator T*() const { return m_p; }
  T* operator->() const { return m_p; }
  bool operator!() const { return m_p == nullptr; }
  // The place for an interface handed out with a reference; what was held is released first.
  T** operator&() {
    Release();
    return &m_p;
  }

  template <class Q>
  HRESULT QueryInterface(REFIID iid, Q** pp) const {
    return m_p ? m_p->QueryInterface(iid, reinterpret_cast<void**>(pp)) : E_POINTER;
  }

 private:
  T* m_p = nullptr;
};
