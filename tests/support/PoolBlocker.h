/*
 * Occupies the task threads with tasks that sleep on a condition variable. The constructor returns
 * once all of them are running, and release() or the destructor wakes them together.
 */
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/base/MThreadManager.h"
#include "support/TestEnv.h"

namespace vxtest {

// Holds every task thread until released, so that tasks queued meanwhile stay queued.
class PoolBlocker {
 public:
  // threads must not exceed the threads free to run tasks, or the wait below does not end.
  explicit PoolBlocker(int threads = taskThreadCount()) : m_state(std::make_shared<State>()) {
    if (threads <= 0) ADD_FAILURE() << "no task threads to hold: the test main calls startTaskThreads()";
    for (int i = 0; i < threads; ++i) {
      // Each task owns a share of the state and does not touch the blocker, which may be destroyed
      // while tasks are still waking up.
      MThreadManager::getInstance()->addBackgroundTask([s = m_state]() {
        std::unique_lock<std::mutex> lock(s->mutex);
        ++s->running;
        s->cv.notify_all();
        // Waiting gives up the mutex, which lets the next task count itself.
        s->cv.wait(lock, [&] { return s->released; });
      });
    }
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->cv.wait(lock, [&] { return m_state->running == threads; });
  }
  ~PoolBlocker() { release(); }
  PoolBlocker(const PoolBlocker&) = delete;
  PoolBlocker& operator=(const PoolBlocker&) = delete;

  void release() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->released = true;
    m_state->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    bool released = false;
  };
  std::shared_ptr<State> m_state;
};

}  // namespace vxtest
