#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "VXABR/Define/VXAbrDefine.h"

namespace abrtest {

// A host that records every HTTP request the library hands it. With completeAtOnce set it calls
// the completion from inside the request, with the next scripted outcome (or success); with
// throwOnRequest set it throws from the request instead, having made none.
class FakeAbrHost : public VXABR::IVXAbrDelegate {
 public:
  struct Request {
    uint64_t id;
    int32_t method;
    std::string contentType;
    std::string url;
    std::string body;
    uint64_t bodyLen;
    VXABR::HttpCompletion completion;
  };
  struct Outcome {
    int32_t errCode;
    const char* response;
  };

  void onLog(int32_t, const char*, const char*) override {}

  void onHttpRequest(uint64_t reqId, int32_t method, const char* contentType, const char* url, const char* body,
                     uint64_t bodyLen, VXABR::HttpCompletion completion) override {
    Outcome outcome{0, "ok"};
    bool atOnce = false;
    {
      std::lock_guard<std::mutex> held(m_mutex);
      m_requests.push_back({reqId, method, contentType, url, std::string(body, bodyLen), bodyLen, completion});
      if (throwOnRequest) throw std::runtime_error("the host's request failed");
      atOnce = completeAtOnce;
      if (atOnce && !outcomes.empty()) {
        outcome = outcomes.front();
        outcomes.erase(outcomes.begin());
      }
    }
    if (atOnce) completion(reqId, outcome.errCode, outcome.response);
  }

  std::vector<Request> requests() {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_requests;
  }

  bool completeAtOnce = false;
  bool throwOnRequest = false;
  std::vector<Outcome> outcomes;  // used in order by completeAtOnce, then success

 private:
  std::mutex m_mutex;
  std::vector<Request> m_requests;
};

}  // namespace abrtest
