#include "Common/EasyThread/HostCallScope.h"

#include <memory>
#include <utility>
#include <vector>

#include "Common/EasyThread/HostCall.h"

namespace VXABR {

namespace {

thread_local int t_depth = 0;
thread_local std::vector<std::function<void()>>* t_pending = nullptr;

}  // namespace

HostCallScope::HostCallScope() { ++t_depth; }

HostCallScope::~HostCallScope() {
  if (--t_depth > 0) return;
  // Calls made now run outside any scope; a call that enters the library opens its own scope,
  // which collects into a list of its own.
  while (t_pending) {
    std::unique_ptr<std::vector<std::function<void()>>> calls(t_pending);
    t_pending = nullptr;
    // A destructor lets nothing through: each call is guarded on its own.
    for (const std::function<void()>& call : *calls) callHost("call", call);
  }
}

void HostCallScope::post(std::function<void()> call) {
  if (!call) return;
  if (t_depth == 0) {
    call();
    return;
  }
  if (!t_pending) t_pending = new std::vector<std::function<void()>>();
  t_pending->push_back(std::move(call));
}

}  // namespace VXABR
