#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Common/EasyThread/CallbackHandler.h"
#include "Common/EasyThread/EasyAsyncEventQueue.h"
#include "Common/SharedBase/SharedBaseClass.h"

namespace VXABR {

// A queue of closures run one after another on the queue's own thread, named
// name + "Queue-abr-thread" (the logger's is loggerQueue-abr-thread).
class NormalQueue : public SharedBaseClass<NormalQueue> {
 public:
  // One queued closure; it runs only while its guard allows (always when made without one).
  struct NormalQueueEvent : public CallbackHandler {
    NormalQueueEvent(const std::shared_ptr<Guard>& guard, std::function<void()> closure)
        : CallbackHandler(guard), task(std::move(closure)) {}
    std::function<void()> task;
  };

  explicit NormalQueue(const std::string& name) : m_queue(name) {}
  // Stops with waiting; the queue member then destroys its thread and drops what is left.
  ~NormalQueue() override { m_queue.stop(true); }

  // Makes the queue's thread once and starts it; nothing when stopped or already running.
  void start();
  // Stops for good: later pushes are dropped and waiting events never run. With wait, returns
  // after the event in hand has returned (not to be called from the queue's own thread).
  void stop(bool wait) { m_queue.stop(wait); }

  // Queues a closure at the back, without a guard; false when it was dropped.
  bool pushTask(std::function<void()> task);

  EasyAsyncEventQueue<NormalQueueEvent>& queue() { return m_queue; }

 private:
  EasyAsyncEventQueue<NormalQueueEvent> m_queue;
};

}  // namespace VXABR
