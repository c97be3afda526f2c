#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Common/SharedBase/SharedBaseClass.h"

namespace VXABR {

// One request as a caller fills it; read only while request() runs.
struct HttpRequest {
  int32_t method = 1;  // passed to the host unchanged; 1 is POST
  std::string url;     // the whole URL with its query
  // Every caller sets 10 and 30; they are not part of the host call.
  int32_t connectTimeout = 10;
  int32_t timeout = 30;
  char contentType[256] = {};  // NUL-terminated, at most 255 characters
  std::string body;
};

// The caller's completion: the request id, the host's error code (0 for success) and the response.
using HttpResponseCallback = std::function<void(uint64_t reqId, int32_t errCode, const std::string& response)>;

// Sends requests through the host. The callback runs only while the owner's guard exists.
class IHttpNetWorker {
 public:
  virtual ~IHttpNetWorker() = default;
  // The request id, or 0 when nothing was sent or no completion will reach the callback.
  virtual uint64_t request(const HttpRequest& request, const std::shared_ptr<Guard>& owner,
                           const HttpResponseCallback& callback) = 0;
};

// A worker over a shared T that does the work; without a T it sends nothing and answers 0.
template <class T>
class HttpNetWorkerT : public IHttpNetWorker {
 public:
  explicit HttpNetWorkerT(std::shared_ptr<T> worker) : m_worker(std::move(worker)) {}
  ~HttpNetWorkerT() override { m_worker.reset(); }

  uint64_t request(const HttpRequest& request, const std::shared_ptr<Guard>& owner,
                   const HttpResponseCallback& callback) override {
    return m_worker ? m_worker->request(request, owner, callback) : 0;
  }

 private:
  std::shared_ptr<T> m_worker;
};

}  // namespace VXABR
