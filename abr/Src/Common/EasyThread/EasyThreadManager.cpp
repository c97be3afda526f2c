#include "Common/EasyThread/EasyThreadManager.h"

#include "Common/EasyLock/ScopedLock.h"

namespace VXABR {

std::shared_ptr<EasyThread> EasyThreadManager::createThread(const std::string& name,
                                                            const std::shared_ptr<Guard>& guard,
                                                            EasyThread::ThreadFunction threadFunction) {
  if (isClosing()) return nullptr;
  // Made outside the lock: the constructor logs, and the logger's queue lock may be held by a
  // thread that waits for this lock to make the logger's own thread.
  std::shared_ptr<EasyThread> thread = std::make_shared<EasyThread>(std::move(threadFunction), name, guard);
  ScopedLock held(&m_lock);
  m_threads.push_back(thread);
  return thread;
}

std::vector<std::shared_ptr<EasyThread>> EasyThreadManager::threads() {
  ScopedLock held(&m_lock);
  return m_threads;
}

}  // namespace VXABR
