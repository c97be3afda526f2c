#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/EasyThread/HostCallGate.h"
#include "Common/NetWorker/IHttpNetWorker.h"
#include "VXABR/Define/VXAbrDefine.h"

namespace VXABR {

// A pending request: the caller's completion, kept under the request id until the host completes it.
struct RequestContext {
  std::weak_ptr<Guard> owner;  // the caller counts as existing while its guard object exists
  int64_t created = 0;         // nowMs when stored
  uint64_t id = 0;
  HttpResponseCallback callback;
};

// Hands requests to the host delegate and routes the host's completions back to the callers.
// The context table, its lock and the id counter are shared by every agent of the process: ids
// run 1, 2, 3... and are never reused. A context leaves the table when its completion arrives, or
// when a later request finds it older than kContextTimeoutMs or its owner gone.
class HttpAgent {
 public:
  static constexpr uint64_t kContextTimeoutMs = 30000;
  // The error a request completes with when the host's request call threw.
  static constexpr int32_t kHostCallFailed = -1;

  // The delegate is not owned and may be null (then nothing is sent). With a gate, a request is
  // handed to the host only while the gate is open (the task's calls into the host).
  explicit HttpAgent(IVXAbrDelegate* delegate, std::shared_ptr<HostCallGate> gate = nullptr)
      : m_delegate(delegate), m_gate(std::move(gate)) {}

  // Sends the request through the host. 0 without a delegate (nothing sent); 0 as well, after
  // sending under id 0, when owner or callback is missing. Otherwise the request id.
  uint64_t request(const HttpRequest& request, const std::shared_ptr<Guard>& owner,
                   const HttpResponseCallback& callback);

  // Stores a context under id (replacing one with that id) and sweeps expired ones; the id, or 0
  // when owner or callback is missing.
  static uint64_t constructContext(uint64_t id, const std::shared_ptr<Guard>& owner,
                                   const HttpResponseCallback& callback);
  // A copy of the context of id (empty when there is none), taken out of the table on remove.
  static RequestContext queryContext(uint64_t id, bool remove);
  // The completion given to the host: calls the context's callback while its owner exists.
  static void onRequestCompleted(uint64_t reqId, int32_t errCode, const char* response);

 private:
  IVXAbrDelegate* m_delegate;
  std::shared_ptr<HostCallGate> m_gate;
};

}  // namespace VXABR
