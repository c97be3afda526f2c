#include "Common/EasyThread/HostCallScope.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace VXABR {

namespace {

struct Posted {
  uint64_t generation;
  std::function<void()> call;
};

thread_local int t_depth = 0;
thread_local std::vector<Posted>* t_pending = nullptr;

// Calls posted before the last closePosted() belong to an older generation and are not made.
std::mutex s_gateLock;
std::condition_variable s_gateIdle;
uint64_t s_generation = 0;
// Calls being made now, on any thread; t_making counts this thread's.
int s_making = 0;
thread_local int t_making = 0;

uint64_t currentGeneration() {
  std::lock_guard<std::mutex> held(s_gateLock);
  return s_generation;
}

void make(const Posted& posted) {
  {
    std::lock_guard<std::mutex> held(s_gateLock);
    if (posted.generation != s_generation) return;
    ++s_making;
  }
  ++t_making;
  struct Done {
    ~Done() {
      --t_making;
      {
        std::lock_guard<std::mutex> held(s_gateLock);
        --s_making;
      }
      s_gateIdle.notify_all();
    }
  } done;
  posted.call();
}

}  // namespace

HostCallScope::HostCallScope() { ++t_depth; }

HostCallScope::~HostCallScope() {
  if (--t_depth > 0) return;
  // Calls made now run outside any scope; a call that enters the library opens its own scope,
  // which collects into a list of its own.
  while (t_pending) {
    std::unique_ptr<std::vector<Posted>> calls(t_pending);
    t_pending = nullptr;
    for (const Posted& posted : *calls) make(posted);
  }
}

void HostCallScope::post(std::function<void()> call) {
  if (!call) return;
  Posted posted{currentGeneration(), std::move(call)};
  if (t_depth == 0) {
    make(posted);
    return;
  }
  if (!t_pending) t_pending = new std::vector<Posted>();
  t_pending->push_back(std::move(posted));
}

void HostCallScope::closePosted(int64_t timeoutMs) {
  std::unique_lock<std::mutex> held(s_gateLock);
  ++s_generation;
  // A call this thread is making (a host that de-initialises from inside one) is not waited for.
  s_gateIdle.wait_for(held, std::chrono::milliseconds(timeoutMs), [] { return s_making <= t_making; });
}

}  // namespace VXABR
