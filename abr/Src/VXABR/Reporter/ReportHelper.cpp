/*
 * Turns an event name and encoded text into one form post on the HTTP worker, with the completion
 * deciding whether to post again. Empty input or a missing worker ends the attempt with a warning,
 * and the caller gets no result either way. A retry goes back through privateReport with copies of
 * the same values and a higher count.
 */
#include "VXABR/Reporter/ReportHelper.h"

#include <cstdio>

#include "Common/EasyLogger/EasyLogger.h"

// VXABR_REPORT_BASE_URL: a setting of the build (abr/CMakeLists.txt).

namespace VXABR {

std::string ReportHelper::reportUrl() { return std::string(VXABR_REPORT_BASE_URL) + "/s.gif"; }

void ReportHelper::privateReport(const std::string& eventName, const std::string& url, const std::string& data,
                                 int32_t retryCnt) {
  if (url.empty()) {
    VXABR_LOGW("[reporter] url empty, ignore!");
    return;
  }
  if (data.empty()) {
    VXABR_LOGW("[reporter] data empty, ignore!");
    return;
  }
  if (!m_worker) {
    VXABR_LOGW("[reporter] netWorker nullptr, ignore!");
    return;
  }

  HttpRequest request;
  request.method = 1;
  request.url = url;
  request.connectTimeout = 10;
  request.timeout = 30;
  std::snprintf(request.contentType, sizeof(request.contentType), "%s", "application/x-www-form-urlencoded");
  request.body = "data=" + data;

  // The completion holds the sender weakly: a sender destroyed while its guard is still held
  // elsewhere is never touched, and no retry follows.
  std::weak_ptr<ReportHelper> sender = weak_from_this();
  // Copies the strings, because the completion may run after the caller's references have ended.
  HttpResponseCallback callback = [retryCnt, sender, eventName, url, data](uint64_t reqId, int32_t errCode,
                                                                            const std::string&) {
    if (errCode == 0) {
      VXABR_LOGI("[reporter] report success, reqId:%llu", static_cast<unsigned long long>(reqId));
      return;
    }
    VXABR_LOGE("[reporter] report failed, reqId:%llu, errCode:%d, retryCnt:%d",
               static_cast<unsigned long long>(reqId), errCode, retryCnt);
    // The count bounds the retries: a first try with 0 fails and posts again with 1, and a failure
    // with 1 stops here, so two posts at most.
    if (retryCnt > 0) return;
    if (std::shared_ptr<ReportHelper> self = sender.lock()) self->privateReport(eventName, url, data, retryCnt + 1);
  };

  const uint64_t reqId = m_worker->request(request, guard(), callback);
  VXABR_LOGI("[reporter] [%s] curlId:%llu, report to url:%s, retryCnt:%d, info:%s", eventName.c_str(),
             static_cast<unsigned long long>(reqId), url.c_str(), retryCnt, data.c_str());
}

}  // namespace VXABR
