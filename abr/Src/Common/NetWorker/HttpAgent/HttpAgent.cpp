#include "Common/NetWorker/HttpAgent/HttpAgent.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyThread/HostCall.h"
#include "Common/EasyThread/HostCallScope.h"
#include "Common/Utils/Utils.h"

namespace VXABR {

namespace {

// The process's pending requests. The lock is constant-initialised; the table lives from load to unload.
EasyMutex s_contextLock;
std::map<uint64_t, RequestContext> s_contexts;
std::atomic<uint64_t> s_lastId{0};

unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

uint64_t HttpAgent::request(const HttpRequest& request, const std::shared_ptr<Guard>& owner,
                            const HttpResponseCallback& callback) {
  if (!m_delegate) return 0;
  const uint64_t id = ++s_lastId;
  const uint64_t stored = constructContext(id, owner, callback);
  // The caller's array may lack its terminator: never read past it.
  std::string contentType(request.contentType, strnlen(request.contentType, sizeof(request.contentType)));
  // Made once the caller's thread has left the library's locks (at once outside them), and only
  // while the gate is still open then.
  HostCallScope::post([delegate = m_delegate, gate = m_gate, stored, method = request.method,
                       contentType = std::move(contentType), url = request.url, body = request.body] {
    const auto send = [&] {
      const bool returned = callHost("onHttpRequest", [&] {
        delegate->onHttpRequest(stored, method, contentType.c_str(), url.c_str(), body.c_str(), body.size(),
                                &HttpAgent::onRequestCompleted);
      });
      // A host that threw has made no request: it ends here as failed, unless the host
      // completed it before it threw.
      if (!returned && stored != 0) onRequestCompleted(stored, kHostCallFailed, nullptr);
    };
    if (gate) {
      gate->run(send);
    } else {
      send();
    }
  });
  return stored;
}

uint64_t HttpAgent::constructContext(uint64_t id, const std::shared_ptr<Guard>& owner,
                                     const HttpResponseCallback& callback) {
  if (!owner || !callback) return 0;
  // Contexts swept out are destroyed after the lock is released: their callbacks may hold anything.
  std::vector<RequestContext> dropped;
  {
    ScopedLock held(&s_contextLock);
    RequestContext& context = s_contexts[id];
    dropped.push_back(std::move(context));
    context = RequestContext{owner, nowMs(), id, callback};
    VXABR_LOGD("add request context:%llu", ull(id));

    const uint64_t now = static_cast<uint64_t>(nowMs());
    for (auto it = s_contexts.begin(); it != s_contexts.end();) {
      // A creation time after now (clock set back) gives a huge age: expired.
      const uint64_t age = now - static_cast<uint64_t>(it->second.created);
      if (age > kContextTimeoutMs) {
        VXABR_LOGW("remove request context:%llu because timeout", ull(it->first));
      } else if (it->second.owner.expired()) {
        VXABR_LOGW("remove request context:%llu because tie invalid", ull(it->first));
      } else {
        ++it;
        continue;
      }
      dropped.push_back(std::move(it->second));
      it = s_contexts.erase(it);
    }
  }
  return id;
}

RequestContext HttpAgent::queryContext(uint64_t id, bool remove) {
  ScopedLock held(&s_contextLock);
  if (id == 0) return RequestContext();
  auto it = s_contexts.find(id);
  if (it == s_contexts.end()) {
    VXABR_LOGE("the context:%llu not exist", ull(id));
    return RequestContext();
  }
  RequestContext copy = it->second;
  if (remove) {
    s_contexts.erase(it);
    VXABR_LOGD("remove request context:%llu because completed", ull(id));
  }
  return copy;
}

void HttpAgent::onRequestCompleted(uint64_t reqId, int32_t errCode, const char* response) {
  if (reqId == 0) {
    VXABR_LOGE("invalid request completed callback!!!!");
    return;
  }
  // The host called us: nothing may be thrown back to it.
  try {
    HostCallScope scope;
    RequestContext context = queryContext(reqId, true);
    std::shared_ptr<Guard> owner = context.owner.lock();
    if (!context.callback || !owner) return;
    context.callback(context.id, errCode, response ? std::string(response) : std::string());
  } catch (const std::exception& e) {
    VXABR_LOGE("request completed callback failed, reqId:%llu, e:%s", ull(reqId), e.what());
  } catch (...) {
    VXABR_LOGE("request completed callback failed, reqId:%llu", ull(reqId));
  }
}

}  // namespace VXABR
