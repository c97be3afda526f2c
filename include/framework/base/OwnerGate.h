#pragma once

#include <memory>
#include <mutex>
#include <utility>

// Lets work queued on other threads reach an object only while it lives. The queued work holds
// a copy of the gate and enters it; the owner's destructor closes the gate before it tears
// anything down, which waits for work inside and turns later work away.
template <class T>
class OwnerGate {
 public:
  explicit OwnerGate(T* owner) : m_state(std::make_shared<State>(owner)) {}

  // Runs f(owner) while holding the gate; does nothing once the gate is closed.
  template <class F>
  void enter(F&& f) const {
    std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
    if (m_state->owner) std::forward<F>(f)(*m_state->owner);
  }

  // Waits for work inside the gate, then turns all later work away; later calls do nothing.
  void close() const {
    std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
    m_state->owner = nullptr;
  }

 private:
  struct State {
    explicit State(T* o) : owner(o) {}
    std::recursive_mutex mutex;
    T* owner;
  };
  std::shared_ptr<State> m_state;
};
