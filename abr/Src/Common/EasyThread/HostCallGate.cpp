/*
 * Keeps the thread id of each call in progress in a list whose mutex is released while the call
 * runs. The closed check and the new entry share one lock hold, so close either refuses a call or
 * waitForCalls sees it.
 */
#include "Common/EasyThread/HostCallGate.h"

#include <algorithm>

namespace VXABR {

bool HostCallGate::run(const std::function<void()>& call) {
  if (!call) return false;
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> held(m_mutex);
    if (m_closed) return false;
    m_running.push_back(self);
  }
  struct Done {
    HostCallGate& gate;
    std::thread::id self;
    // Being a destructor, this also removes the entry when call throws; a thread nested twice
    // loses one entry per return.
    ~Done() {
      std::lock_guard<std::mutex> held(gate.m_mutex);
      gate.m_running.erase(std::find(gate.m_running.begin(), gate.m_running.end(), self));
      gate.m_idle.notify_all();
    }
  } done{*this, self};
  call();
  return true;
}

void HostCallGate::close() {
  std::lock_guard<std::mutex> held(m_mutex);
  m_closed = true;
}

void HostCallGate::waitForCalls() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> held(m_mutex);
  m_idle.wait(held, [&] {
    return std::all_of(m_running.begin(), m_running.end(), [&](const std::thread::id& id) { return id == self; });
  });
}

bool HostCallGate::isClosed() const {
  std::lock_guard<std::mutex> held(m_mutex);
  return m_closed;
}

}  // namespace VXABR
