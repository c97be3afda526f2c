/*
 * Keeps weak references to timers and runs the due ones from one looping thread. Creating a timer
 * registers it and wakes that thread; each pass prunes the list under m_lock, then triggers a
 * snapshot with the lock released. Stopping clears the list only after the thread has ended.
 */
#include "Common/EasyTimer/EasyTimerManager.h"

#include <new>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyThread/EasyThreadManager.h"

namespace VXABR {

namespace {

// The longest the timer thread sleeps between two passes, and the longest a pass waits for the
// manager's lock before it gives up.
constexpr int64_t kPassIntervalMs = 100;
constexpr int64_t kPassLockWaitMs = 10;

}  // namespace

std::shared_ptr<EasyTimer> EasyTimerManager::createTimer(const std::string& name, uint32_t intervalMS,
                                                         const std::shared_ptr<Guard>& guard,
                                                         EasyTimer::Callback callback) {
  EasyTimer* raw = new (std::nothrow) EasyTimer(name, intervalMS, guard, std::move(callback));
  if (!raw) return nullptr;
  std::shared_ptr<EasyTimer> timer;
  try {
    // If allocating the control block throws, shared_ptr has already called the deleter on raw, so
    // the catch must not delete it again.
    timer = std::shared_ptr<EasyTimer>(raw, &EasyTimerManager::timerDeleter);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the shared pointer deleted the timer
  }
  if (isClosing()) return timer;
  EasyTimerManager* manager = shared();
  return manager ? manager->addTimer(timer) : timer;
}

std::shared_ptr<EasyTimer> EasyTimerManager::addTimer(const std::shared_ptr<EasyTimer>& timer) {
  if (!timer) return timer;
  ScopedLock held(&m_lock);
  VXABR_LOGD("[timer] addTimer %p, name:%s", static_cast<void*>(timer.get()), timer->name().c_str());
  m_timers.push_back(timer);
  if (m_thread) m_thread->wakeUp();
  return timer;
}

void EasyTimerManager::wakeUp() {
  ScopedLock held(&m_lock);
  if (m_thread) m_thread->wakeUp();
}

void EasyTimerManager::selectTimer(const std::shared_ptr<EasyThread>& thread) {
  std::vector<std::weak_ptr<EasyTimer>> snapshot;
  {
    // When the lock stays busy for 10 ms the pass is skipped; the timers stay listed and the
    // thread's loop tries again.
    ScopedLock held(&m_lock, ScopedLock::Plain, kPassLockWaitMs);
    if (!held.locked()) return;
    snapshot.reserve(m_timers.size());
    // Compacts in place, keeping the order: with A, B, C and B gone, C moves from index 2 to 1,
    // kept ends at 2 and resize cuts the tail.
    size_t kept = 0;
    for (size_t i = 0; i < m_timers.size(); ++i) {
      std::shared_ptr<EasyTimer> timer = m_timers[i].lock();
      if (!timer) continue;
      if (timer->isInvalid() || timer->guardGone()) {
        VXABR_LOGD("[timer] removeTimer %p, name:%s, because invalid!!", static_cast<void*>(timer.get()),
                   timer->name().c_str());
        continue;
      }
      snapshot.push_back(timer);
      if (kept != i) m_timers[kept] = std::move(m_timers[i]);
      ++kept;
    }
    m_timers.resize(kept);
  }
  // Callbacks run without m_lock, so they may create timers or call wakeUp. The snapshot is weak,
  // so a timer released by its owner meanwhile is skipped, and trigger itself refuses one
  // invalidated since.
  for (const std::weak_ptr<EasyTimer>& entry : snapshot) {
    if (thread->status() != RUNNING) break;
    if (std::shared_ptr<EasyTimer> timer = entry.lock()) timer->trigger();
  }
}

void EasyTimerManager::timerDeleter(EasyTimer* timer) {
  if (!timer) return;
  VXABR_LOGD("[timer] deleteTimer %p, name:%s", static_cast<void*>(timer), timer->name().c_str());
  delete timer;
}

void EasyTimerManager::start() {
  ScopedLock held(&m_lock);
  if (m_started.load(std::memory_order_relaxed)) return;
  m_started.store(true, std::memory_order_release);
  EasyThreadManager* threads = EasyThreadManager::shared();
  if (!threads) return;
  m_thread = threads->createThread("timerMgrLoop", nullptr, [this](const std::shared_ptr<EasyThread>& thread) {
    while (thread->status() == RUNNING) {
      // Pending wake-ups are consumed together, so several registrations in a row may cost a
      // single pass.
      thread->waitWakeUp(kPassIntervalMs);
      selectTimer(thread);
    }
  });
  if (m_thread) m_thread->start(false);
}

int EasyTimerManager::stop() {
  std::shared_ptr<EasyThread> thread;
  {
    ScopedLock held(&m_lock);
    if (!m_started.load(std::memory_order_relaxed)) return -11;
    m_started.store(false, std::memory_order_release);
    thread = m_thread;
  }
  // Waits outside m_lock, since the pass being waited for may need that lock, for instance when a
  // callback creates a timer.
  if (thread) thread->stop(true);
  ScopedLock held(&m_lock);
  m_timers.clear();
  return 0;
}

void EasyTimerManager::onExit() {
  SingletonBase<EasyTimerManager>::onExit();
  ScopedLock held(&m_lock);
  // Only asks the thread to stop; joining here, with m_lock held, could block on a callback that
  // needs the lock.
  if (m_thread) m_thread->stop(false);
}

}  // namespace VXABR
