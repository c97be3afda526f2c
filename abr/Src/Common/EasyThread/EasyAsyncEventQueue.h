#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyThread/EasyThread.h"
#include "Common/EasyThread/EasyThreadManager.h"

namespace VXABR {

// A first-in first-out queue of events served one at a time, in order, by one EasyThread
// named name + "Queue-abr-thread". Once stopped, pushes are dropped and waiting events never run.
template <class T>
class EasyAsyncEventQueue {
 public:
  using Handler = std::function<void(EasyAsyncEventQueue<T>* queue, const std::shared_ptr<T>& event)>;

  // The queue is called name + "Queue".
  explicit EasyAsyncEventQueue(const std::string& name) : m_name(name + "Queue") {}
  // Destroys the thread (waiting for it) and drops the events left.
  ~EasyAsyncEventQueue() {
    std::shared_ptr<EasyThread> thread;
    {
      ScopedLock held(&m_lock);
      thread = m_thread;
    }
    if (thread) thread->destroy();
  }
  EasyAsyncEventQueue(const EasyAsyncEventQueue&) = delete;
  EasyAsyncEventQueue& operator=(const EasyAsyncEventQueue&) = delete;

  // Makes the serving thread on first use and starts it with the handler that every event goes
  // to; nothing when the queue is stopped or its thread runs. Without a thread (the library is
  // closing) the queue stays unserved.
  void start(Handler handler) {
    ScopedLock held(&m_lock);
    if (m_stopped || (m_thread && m_thread->status() == RUNNING)) return;
    if (!m_thread) {
      EasyThreadManager* manager = EasyThreadManager::shared();
      if (!manager) return;
      m_thread =
          manager->createThread(m_name, nullptr, [this](const std::shared_ptr<EasyThread>& thread) { serve(thread); });
    }
    if (!m_thread) return;
    if (!m_handler) m_handler = std::move(handler);
    m_thread->start(false);
  }

  // Marks the queue stopped, stops its thread (waiting for the event in hand when wait is set)
  // and drops the waiting events.
  void stop(bool wait) {
    std::shared_ptr<EasyThread> thread;
    {
      ScopedLock held(&m_lock);
      m_stopped = true;
      thread = m_thread;
    }
    if (thread) thread->stop(wait);
    clear();
  }

  // Queues the event at the back (toBack) or the front, first dropping every waiting event when
  // clearFirst, and wakes the thread. False when the queue is stopped and the event was dropped.
  bool push(std::shared_ptr<T> event, bool clearFirst, bool toBack) {
    ScopedLock held(&m_lock);
    if (m_stopped) return false;
    if (clearFirst) m_events.clear();
    if (toBack) {
      m_events.push_back(std::move(event));
    } else {
      m_events.push_front(std::move(event));
    }
    if (m_thread) m_thread->wakeUp();
    return true;
  }

  // Drops every waiting event; none of them runs.
  void clear() {
    ScopedLock held(&m_lock);
    m_events.clear();
  }

  const std::string& name() const { return m_name; }

 private:
  // The serving thread's loop: while the thread is RUNNING, takes the first event and hands it
  // to the handler outside the lock, or waits for a push.
  void serve(const std::shared_ptr<EasyThread>& thread) {
    while (thread->status() == RUNNING) {
      std::shared_ptr<T> event;
      {
        ScopedLock held(&m_lock);
        if (!m_events.empty()) {
          event = std::move(m_events.front());
          m_events.pop_front();
        }
      }
      if (!event) {
        thread->waitWakeUp(kWaitForever);
        continue;
      }
      if (m_handler) m_handler(this, event);
    }
  }

  EasyMutex m_lock;  // guards m_events, m_thread and m_stopped
  std::deque<std::shared_ptr<T>> m_events;
  std::shared_ptr<EasyThread> m_thread;
  Handler m_handler;  // set before the thread first starts, then only read
  std::string m_name;
  bool m_stopped = false;
};

}  // namespace VXABR
