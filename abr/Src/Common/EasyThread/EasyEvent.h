#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace VXABR {

// An auto-reset event: set() lets one wait() through (now or later), which resets it.
class EasyEvent {
 public:
  EasyEvent() = default;
  EasyEvent(const EasyEvent&) = delete;
  EasyEvent& operator=(const EasyEvent&) = delete;

  void set();
  // Waits up to timeoutMs (kWaitForever: without limit); true when the event was set.
  bool wait(int64_t timeoutMs);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_signalled = false;
};

}  // namespace VXABR
