#pragma once
// CHandle: the owner of one kernel handle, closed with CloseHandle when the owner goes.
// Null and INVALID_HANDLE_VALUE both mean "no handle": an owner given either is empty, converts
// to null and closes nothing, so `if (handle)` tests it whatever the opening call returns on failure.

#include "win/kernel.h"
#include "win/types.h"

class CHandle {
 public:
  CHandle() noexcept = default;
  explicit CHandle(HANDLE handle) noexcept : m_h(valid(handle)) {}
  CHandle(CHandle&& other) noexcept : m_h(other.Detach()) {}
  CHandle& operator=(CHandle&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  ~CHandle() { Close(); }

  // Closes the handle held, if any, and takes this one (attaching the handle held changes nothing).
  void Attach(HANDLE handle) noexcept {
    handle = valid(handle);
    if (handle == m_h) return;
    Close();
    m_h = handle;
  }
  // Gives the handle up without closing it; null when empty.
  HANDLE Detach() noexcept {
    HANDLE handle = m_h;
    m_h = nullptr;
    return handle;
  }
  // Closes the handle held, if any; the owner is empty afterwards.
  void Close() noexcept {
    if (m_h) CloseHandle(Detach());
  }

  operator HANDLE() const noexcept { return m_h; }

 private:
  static HANDLE valid(HANDLE handle) noexcept { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

  HANDLE m_h = nullptr;
};
