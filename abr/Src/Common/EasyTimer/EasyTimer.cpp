#include "Common/EasyTimer/EasyTimer.h"

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyThread/HostCallScope.h"
#include "Common/EasyTimer/EasyTimerManager.h"
#include "Common/Utils/Utils.h"

namespace VXABR {

EasyTimer::EasyTimer(const std::string& name, uint32_t intervalMS, const std::shared_ptr<Guard>& guard,
                     Callback callback)
    : CallbackHandler(guard), m_intervalMS(intervalMS), m_callback(std::move(callback)), m_name(name) {
  VXABR_LOGD("[timer] create timer %p, name:%s, intervalMS:%d", static_cast<void*>(this), m_name.c_str(),
             static_cast<int>(m_intervalMS));
}

uint32_t EasyTimer::intervalMS() {
  ScopedLock held(&m_timerLock);
  return m_intervalMS;
}

void EasyTimer::fire(bool atOnce, bool useTimerThread) {
  bool runHere = false;
  {
    ScopedLock held(&m_timerLock);
    m_running.store(true, std::memory_order_release);
    m_lastFireMs = atOnce ? 0 : static_cast<uint64_t>(nowMs());
    VXABR_LOGD("[timer] fire timer %p, name:%s, atOnce:%s, useTimerThread:%s", static_cast<void*>(this), m_name.c_str(),
               atOnce ? "true" : "false", useTimerThread ? "true" : "false");
    if (m_inCallback) {
      // The callback runs now: this firing takes effect when it returns (at once: run again
      // right after, on the manager's thread) instead of being overwritten by it.
      m_firedDuringCallback = true;
      m_fireMsDuringCallback = m_lastFireMs;
    } else if (atOnce && !useTimerThread && !m_invalid.load(std::memory_order_relaxed)) {
      // Claimed here, under the lock, so that a pass of the manager cannot take this firing.
      m_inCallback = true;
      runHere = true;
    }
  }
  if (!atOnce) return;
  if (useTimerThread) {
    if (EasyTimerManager* manager = EasyTimerManager::shared()) manager->wakeUp();
    return;
  }
  if (runHere) runClaimed();
}

void EasyTimer::invalidate() {
  ScopedLock held(&m_timerLock);
  if (m_invalid.load(std::memory_order_relaxed)) return;
  m_invalid.store(true, std::memory_order_release);
  VXABR_LOGD("[timer] invalidate timer %p, name:%s", static_cast<void*>(this), m_name.c_str());
}

void EasyTimer::resetInterval(uint32_t intervalMS) {
  ScopedLock held(&m_timerLock);
  if (intervalMS == m_intervalMS) return;
  VXABR_LOGD("[timer] resetInterval timer %p, name:%s, old:%u->new:%u", static_cast<void*>(this), m_name.c_str(),
             m_intervalMS, intervalMS);
  m_intervalMS = intervalMS;
}

void EasyTimer::suspend() {
  ScopedLock held(&m_timerLock);
  m_running.store(false, std::memory_order_release);
  VXABR_LOGD("[timer] suspend timer %p, name:%s", static_cast<void*>(this), m_name.c_str());
}

bool EasyTimer::trigger() {
  {
    ScopedLock held(&m_timerLock);
    if (m_invalid.load(std::memory_order_relaxed) || !m_running.load(std::memory_order_relaxed)) return false;
    // Unsigned: a wall clock set back below the last firing makes the timer due at once.
    const uint64_t elapsed = static_cast<uint64_t>(nowMs()) - m_lastFireMs;
    if (elapsed < m_intervalMS) return false;
    if (m_inCallback) return false;  // running on another thread: passed over
    m_inCallback = true;
  }
  return runClaimed();
}

bool EasyTimer::runClaimed() {
  // The callback's calls into the host wait until the guard's read lock is released.
  HostCallScope scope;
  bool suspendRequested = false;
  invoke([this, &suspendRequested] {
    if (m_callback) m_callback(this, &suspendRequested);
  });
  bool rerun = false;
  {
    ScopedLock held(&m_timerLock);
    m_inCallback = false;
    if (m_firedDuringCallback) {
      m_firedDuringCallback = false;
      m_lastFireMs = m_fireMsDuringCallback;
      rerun = m_lastFireMs == 0;
    } else {
      m_lastFireMs = static_cast<uint64_t>(nowMs());
    }
  }
  if (suspendRequested) {
    suspend();
  } else if (rerun) {
    if (EasyTimerManager* manager = EasyTimerManager::shared()) manager->wakeUp();
  }
  return suspendRequested;
}

}  // namespace VXABR
