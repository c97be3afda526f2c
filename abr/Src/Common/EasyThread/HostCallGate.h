#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace VXABR {

// The calls into the host that belong to one task: its switch notifications and the HTTP
// requests of its rules and reports. run() makes a call only while the gate is open and counts
// it while it runs. After close() no call begins; waitForCalls() then returns once no call is
// running on another thread. A call running on the waiting thread itself (a host that stops the
// task from inside one of the task's own calls) is not waited for: it is the caller's own frame.
class HostCallGate {
 public:
  // Makes call unless the gate is closed; whether it was made.
  bool run(const std::function<void()>& call);
  // No call begins after this returns. Does not wait.
  void close();
  // Returns once no call of this gate runs on another thread. Not to be called under a lock
  // that the host's calls may need (the calls may call back into the library).
  void waitForCalls();
  bool isClosed() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  bool m_closed = false;
  std::vector<std::thread::id> m_running;  // one entry per call in progress
};

}  // namespace VXABR
