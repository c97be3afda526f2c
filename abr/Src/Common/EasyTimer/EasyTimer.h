#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyThread/CallbackHandler.h"
#include "Common/SharedBase/SharedBaseClass.h"

namespace VXABR {

class EasyTimerManager;

// One named timer with an interval and a callback, made by EasyTimerManager::createTimer and
// owned by whoever made it; the manager holds it weakly and runs it on its thread
// (timerMgrLoop-abr-thread). A fired timer runs its callback whenever at least the interval has
// passed since the previous callback ended (or since it was fired); the callback runs only
// while the owner's guard allows it, and never twice at the same time.
class EasyTimer : public CallbackHandler, public SharedBaseClass<EasyTimer> {
 public:
  // Called with the timer and a flag, false before the call; setting it suspends the timer.
  using Callback = std::function<void(EasyTimer* timer, bool* suspendRequested)>;

  // Starts (or restarts) the timer. Without atOnce the first callback comes one interval later
  // on the manager's thread. With atOnce it is due now: on the manager's thread at its next
  // pass when useTimerThread, else on the calling thread before fire returns. A firing made
  // while the callback runs takes effect when it returns (with atOnce: the callback runs again
  // right after, on the manager's thread).
  void fire(bool atOnce, bool useTimerThread);
  // The timer never runs again; the manager drops it at its next pass.
  void invalidate();
  // The next callback is due at the previous one plus the new interval.
  void resetInterval(uint32_t intervalMS);
  // Stops firing until the next fire; the timer stays registered.
  void suspend();

  // Runs the callback when the timer runs and is due; true when the callback asked to suspend.
  bool trigger();

  bool isInvalid() const { return m_invalid.load(std::memory_order_acquire); }
  bool isRunning() const { return m_running.load(std::memory_order_acquire); }
  const std::string& name() const { return m_name; }
  uint32_t intervalMS();

 private:
  friend class EasyTimerManager;
  EasyTimer(const std::string& name, uint32_t intervalMS, const std::shared_ptr<Guard>& guard, Callback callback);
  ~EasyTimer() override = default;

  // Runs the callback of a firing claimed under the lock (m_inCallback set), then books it.
  bool runClaimed();

  uint32_t m_intervalMS;
  const Callback m_callback;
  const std::string m_name;
  uint64_t m_lastFireMs = 0;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_invalid{false};
  bool m_inCallback = false;            // a callback of this timer is running
  bool m_firedDuringCallback = false;   // fire was called while it ran ...
  uint64_t m_fireMsDuringCallback = 0;  // ... and asked for this m_lastFireMs
  EasyMutex m_timerLock;                // guards the fields above
};

}  // namespace VXABR
