#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyThread/EasyThread.h"
#include "Common/SharedBase/SingletonBase.h"

namespace VXABR {

// Creates every EasyThread of the library and keeps it for the rest of the process, so the
// last reference to a thread object is never dropped by its own operating-system thread.
class EasyThreadManager : public SingletonBase<EasyThreadManager> {
 public:
  // A new thread, not started; empty once library teardown has begun.
  std::shared_ptr<EasyThread> createThread(const std::string& name, const std::shared_ptr<Guard>& guard,
                                           EasyThread::ThreadFunction threadFunction);

  // The threads made so far, in creation order.
  std::vector<std::shared_ptr<EasyThread>> threads();

 private:
  friend class SingletonBase<EasyThreadManager>;
  EasyThreadManager() = default;

  EasyMutex m_lock;
  std::vector<std::shared_ptr<EasyThread>> m_threads;
};

}  // namespace VXABR
