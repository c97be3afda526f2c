#pragma once

#include <functional>

namespace VXABR {

// Keeps the library's calls into the host (HTTP requests, switch notifications) until the thread
// has left the library's locks: an open scope collects the calls that post() is given on its
// thread, and the outermost scope, when it closes, makes them in the order they were posted.
// Without an open scope post() calls at once. Scopes are opened where a thread enters the library
// before it takes any lock: the exported calls, a timer's callback, an HTTP completion. So a host
// may call back into the library from any of these calls without waiting for itself. Whether a
// posted call is still made when its turn comes is the caller's affair (HostCallGate).
class HostCallScope {
 public:
  HostCallScope();
  ~HostCallScope();
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;

  static void post(std::function<void()> call);
};

}  // namespace VXABR
