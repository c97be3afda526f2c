#pragma once

#include <cstdint>
#include <functional>

namespace VXABR {

// Keeps the library's calls into the host (HTTP requests, switch notifications) until the thread
// has left the library's locks: an open scope collects the calls that post() is given on its
// thread, and the outermost scope, when it closes, makes them in the order they were posted.
// Without an open scope post() calls at once. Scopes are opened where a thread enters the library
// before it takes any lock: the exported calls, a timer's callback, an HTTP completion. So a host
// may call back into the library from any of these calls without waiting for itself.
class HostCallScope {
 public:
  HostCallScope();
  ~HostCallScope();
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;

  static void post(std::function<void()> call);

  // Ends the calls posted so far: those not made yet are dropped, and it waits (at most timeoutMs) for
  // those other threads are making now. deinit calls it, so nothing reaches the host after it returns.
  static void closePosted(int64_t timeoutMs);
};

}  // namespace VXABR
