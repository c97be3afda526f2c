#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyThread/CallbackHandler.h"
#include "Common/EasyThread/EasyEvent.h"
#include "Common/SharedBase/SharedBaseClass.h"

namespace VXABR {

enum EasyThreadStatus : int32_t {
  PREPARED = 0,   // constructed, never started
  RUNNING = 1,    // started; thread functions loop while this holds
  STOPPING = 2,   // a stop was asked
  FINISHED = 3,   // the thread function returned
  STOPED = 4,     // stopped: a stop waited for the end, a detached thread finished, or the start failed
  DESTORYED = 5,  // destroy ran; the thread cannot start again
};

// One named operating-system thread that runs one thread function. Made only through
// EasyThreadManager::createThread, which keeps it for the rest of the process.
//
// Thread functions loop while status() is RUNNING and wait with waitWakeUp; stop asks them to
// return and, with wait, joins the thread: every waiting stop, also one that comes while another
// is joining, returns only once the operating-system thread has ended. A thread may be started
// again after it stopped; the previous operating-system thread is joined first.
class EasyThread : public SharedBaseClass<EasyThread>, public CallbackHandler {
 public:
  using ThreadFunction = std::function<void(const std::shared_ptr<EasyThread>& thread)>;

  // The name given is followed by "-abr-thread".
  EasyThread(ThreadFunction threadFunction, const std::string& name, const std::shared_ptr<Guard>& guard);
  ~EasyThread() override;

  // True when an operating-system thread was started. Without detached the function runs
  // through invoke, under the creator's guard, and the thread stays FINISHED until stopped;
  // with detached it runs directly and the thread moves on to STOPED by itself.
  virtual bool start(bool detached);
  // Asks the thread to stop; with wait, blocks until it has ended (not from the thread itself).
  virtual void stop(bool wait);
  // Stops with waiting, then DESTORYED for good.
  virtual void destroy();

  // Every status change goes through here; false when the status already is `to`.
  bool shiftStatus(EasyThreadStatus to);
  EasyThreadStatus status() const { return static_cast<EasyThreadStatus>(m_status.load(std::memory_order_acquire)); }

  // Counts a wake-up and signals the thread; no wake-up is lost.
  void wakeUp();
  // Returns at once when wake-ups are pending (consuming them all), else waits for one up to
  // timeoutMs (kWaitForever: without limit).
  void waitWakeUp(int64_t timeoutMs);

  const std::string& name() const { return m_name; }
  // "[thread] <address>, name:<name>", at most 126 characters.
  std::string description() const;
  static const char* statusName(int32_t status);

 protected:
  virtual void run();

 private:
  // The operating-system thread of one start. Any number of callers may wait for its end: the
  // first joins it, the others wait until that join has returned. One that nobody joined is let
  // go when the last reference goes.
  struct Handle {
    explicit Handle(std::thread t) : id(t.get_id()), thread(std::move(t)) {}
    ~Handle() {
      if (thread.joinable()) thread.detach();
    }
    // Returns once the thread has ended; false (nothing waited) on the thread itself.
    bool join();
    const std::thread::id id;
    std::thread thread;
    std::once_flag joined;
  };

  static void entry(std::shared_ptr<EasyThread> self);
  // Joins the operating-system thread of an earlier start unless it is the calling thread.
  void reapPrevious();
  // Waits for the thread of handle to end; logs a failed wait.
  void joinHandle(const std::shared_ptr<Handle>& handle);

  std::atomic<int32_t> m_status{PREPARED};
  std::shared_ptr<Handle> m_handle;  // guarded by m_statusLock
  std::string m_name;
  uint32_t m_wakeCount = 0;  // guarded by m_wakeLock
  EasyEvent m_wakeEvent;
  EasyMutex m_wakeLock;
  EasyMutex m_statusLock;  // every status change and the start and stop sequences
  bool m_detached = false;
  ThreadFunction m_threadFunction;
};

}  // namespace VXABR
