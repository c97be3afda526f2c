/*
 * Wraps closures in events for the queue's thread, where each event's invoke decides whether its
 * closure runs.
 */
#include "Common/EasyThread/NormalQueue.h"

#include <new>

namespace VXABR {

void NormalQueue::start() {
  m_queue.start([](EasyAsyncEventQueue<NormalQueueEvent>*, const std::shared_ptr<NormalQueueEvent>& event) {
    NormalQueueEvent* e = event.get();
    e->invoke([e] {
      if (e->task) e->task();
    });
  });
}

bool NormalQueue::pushTask(std::function<void()> task) {
  std::shared_ptr<NormalQueueEvent> event;
  // Running out of memory counts as a dropped task: the caller gets false, not an exception.
  try {
    event = std::make_shared<NormalQueueEvent>(nullptr, std::move(task));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return m_queue.push(std::move(event), false, true);
}

}  // namespace VXABR
