#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyThread/EasyThread.h"
#include "Common/EasyTimer/EasyTimer.h"
#include "Common/SharedBase/SingletonBase.h"

namespace VXABR {

// Owns the one timer thread, timerMgrLoop-abr-thread, which looks at every registered timer at
// least every 100 ms (at once after a registration or an immediate firing) and runs the due
// ones one after another, in registration order.
class EasyTimerManager : public SingletonBase<EasyTimerManager> {
 public:
  // A new timer, registered with the manager (made on first use) and not yet running. The timer
  // runs its callback only while guard exists and has not been withdrawn (always without one).
  // Once library teardown has begun the timer is returned unregistered.
  static std::shared_ptr<EasyTimer> createTimer(const std::string& name, uint32_t intervalMS,
                                                const std::shared_ptr<Guard>& guard, EasyTimer::Callback callback);

  std::shared_ptr<EasyTimer> addTimer(const std::shared_ptr<EasyTimer>& timer);
  // Wakes the timer thread for a pass now.
  void wakeUp();
  // One pass over the timers (the thread's work; public for the thread function).
  void selectTimer(const std::shared_ptr<EasyThread>& thread);

 protected:
  void onExit() override;
  ~EasyTimerManager() override = default;
  void onStart() override { start(); }
  int onStop() override { return stop(); }

 private:
  friend class SingletonBase<EasyTimerManager>;
  EasyTimerManager() = default;

  void start();
  int stop();
  static void timerDeleter(EasyTimer* timer);

  EasyMutex m_lock;
  std::shared_ptr<EasyThread> m_thread;
  std::vector<std::weak_ptr<EasyTimer>> m_timers;
  std::atomic<bool> m_started{false};
};

}  // namespace VXABR
