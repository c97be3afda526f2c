#include "Common/EasyThread/EasyThread.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/Utils/Utils.h"
#include "vxplatform/osthread.h"

namespace VXABR {

EasyThread::EasyThread(ThreadFunction threadFunction, const std::string& name, const std::shared_ptr<Guard>& guard)
    : CallbackHandler(guard), m_name(name + "-abr-thread"), m_threadFunction(std::move(threadFunction)) {
  VXABR_LOGD("%s alloc", description().c_str());
}

EasyThread::~EasyThread() {
  // A thread that ends its own object is not joined: its handle lets it finish on its own.
  destroy();
  VXABR_LOGD("%s dealloc", description().c_str());
}

bool EasyThread::Handle::join() {
  if (id == std::this_thread::get_id()) return false;
  std::call_once(joined, [this] {
    if (thread.joinable()) thread.join();
  });
  return true;
}

const char* EasyThread::statusName(int32_t status) {
  switch (status) {
    case PREPARED: return "PREPARED";
    case RUNNING: return "RUNNING";
    case STOPPING: return "STOPPING";
    case FINISHED: return "FINISHED";
    case STOPED: return "STOPED";
    case DESTORYED: return "DESTORYED";
    default: return "unknown";
  }
}

std::string EasyThread::description() const {
  char text[128];
  std::snprintf(text, 127, "[thread] %p, name:%s", static_cast<const void*>(this), m_name.c_str());
  return text;
}

bool EasyThread::shiftStatus(EasyThreadStatus to) {
  ScopedLock held(&m_statusLock);
  const int32_t from = m_status.load(std::memory_order_relaxed);
  if (from == to) return false;
  VXABR_LOGD("%s shiftStatus, %s -> %s", description().c_str(), statusName(from), statusName(to));
  m_status.store(to, std::memory_order_release);
  return true;
}

void EasyThread::wakeUp() {
  {
    ScopedLock held(&m_wakeLock);
    ++m_wakeCount;
  }
  m_wakeEvent.set();
}

void EasyThread::waitWakeUp(int64_t timeoutMs) {
  {
    ScopedLock held(&m_wakeLock);
    if (m_wakeCount > 0) {
      m_wakeCount = 0;
      return;
    }
  }
  if (!m_wakeEvent.wait(timeoutMs)) return;
  ScopedLock held(&m_wakeLock);
  if (m_wakeCount > 0) --m_wakeCount;
}

void EasyThread::reapPrevious() {
  std::shared_ptr<Handle> previous;
  {
    ScopedLock held(&m_statusLock);
    const int32_t s = m_status.load(std::memory_order_relaxed);
    if (s == RUNNING || s == DESTORYED) return;
    previous = m_handle;
  }
  if (previous) previous->join();
}

bool EasyThread::start(bool detached) {
  reapPrevious();
  ScopedLock held(&m_statusLock);
  const int32_t s = m_status.load(std::memory_order_relaxed);
  if (s == RUNNING) {
    VXABR_LOGW("%s running yet", description().c_str());
    return false;
  }
  if (s == DESTORYED) {
    VXABR_LOGW("%s destoryed yet", description().c_str());
    return false;
  }
  shiftStatus(RUNNING);
  std::shared_ptr<EasyThread> self = weak_from_this().lock();
  if (!self) {
    VXABR_LOGE("%s new Payload out of memory!", description().c_str());
    shiftStatus(STOPED);
    return false;
  }
  m_detached = detached;
  // The handle of an earlier start is dropped: it was joined, or it is the calling thread (a
  // restart from inside the thread function), which ends on its own.
  try {
    m_handle = std::make_shared<Handle>(std::thread(&EasyThread::entry, std::move(self)));
  } catch (const std::system_error& e) {
    VXABR_LOGE("%s create thread failed, err:%d", description().c_str(), e.code().value());
    shiftStatus(STOPED);
    return false;
  } catch (const std::bad_alloc&) {
    VXABR_LOGE("%s new Payload out of memory!", description().c_str());
    shiftStatus(STOPED);
    return false;
  }
  return true;
}

void EasyThread::entry(std::shared_ptr<EasyThread> self) {
  vxplatform::setCurrentThreadName(
      formatString("%s-%llu", self->m_name.c_str(), static_cast<unsigned long long>(currentThreadId())));
  self->run();
  self->shiftStatus(FINISHED);
  if (self->m_detached) self->shiftStatus(STOPED);
}

void EasyThread::run() {
  if (m_detached) {
    if (m_threadFunction) m_threadFunction(shared_from_this());
    return;
  }
  invoke([this] {
    if (m_threadFunction) m_threadFunction(shared_from_this());
  });
}

void EasyThread::joinHandle(const std::shared_ptr<Handle>& handle) {
  if (!handle) {
    VXABR_LOGE("%s waiting stop failed, ret:%d, err:%d", description().c_str(), -1, ESRCH);
    return;
  }
  // On the thread itself nothing can be waited for; a later stop, start or destroy from another
  // thread joins it.
  if (!handle->join()) VXABR_LOGE("%s waiting stop failed, ret:%d, err:%d", description().c_str(), -1, EDEADLK);
}

void EasyThread::stop(bool wait) {
  std::shared_ptr<Handle> handle;
  {
    ScopedLock held(&m_statusLock);
    const int32_t s = m_status.load(std::memory_order_relaxed);
    if (s == STOPED || s == DESTORYED) {
      VXABR_LOGD("%s stoped yet", description().c_str());
      // Stopped by a stop from the thread itself, or finished on its own: a waiting stop still
      // returns only once the thread has ended.
      if (wait) handle = m_handle;
    } else {
      shiftStatus(STOPPING);
      wakeUp();
      if (!wait) return;  // the handle stays for a later join
      // The handle stays as well: a second waiting stop waits for the same join.
      handle = m_handle;
      held.unlock();
      VXABR_LOGD("%s waiting stop", description().c_str());
      joinHandle(handle);
      shiftStatus(STOPED);
      VXABR_LOGD("%s stoped", description().c_str());
      return;
    }
  }
  if (handle) handle->join();
}

void EasyThread::destroy() {
  if (status() == DESTORYED) return;
  stop(true);
  shiftStatus(DESTORYED);
}

}  // namespace VXABR
