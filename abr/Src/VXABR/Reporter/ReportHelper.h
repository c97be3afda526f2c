#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/NetWorker/IHttpNetWorker.h"
#include "Common/Utils/Utils.h"
#include "Common/SharedBase/SharedBaseClass.h"

namespace VXABR {

// Sends the library's reports as form posts through the task's HTTP worker, and repeats a failed
// post once. Owned through a shared pointer; its completions run only while it lives.
class ReportHelper : public SharedBaseClass<ReportHelper> {
 public:
  explicit ReportHelper(std::shared_ptr<IHttpNetWorker> worker) : m_worker(std::move(worker)) {}
  ~ReportHelper() override { m_worker.reset(); }

  // Posts "data=" + data (already URL-encoded by the caller) to url. retryCnt is 0 for a first
  // try; a failed try with a count of 0 or less is repeated once with the count plus 1.
  void privateReport(const std::string& eventName, const std::string& url, const std::string& data,
                     int32_t retryCnt);

  // Sends a report model (a report model of ReportModel.h): stamps its "$time" and posts its
  // text to the event-report endpoint under its event name.
  template <class Model>
  void report(const std::shared_ptr<Model>& model) {
    if (!model) return;
    model->setTime(static_cast<uint64_t>(nowMs()));
    privateReport(model->getEventName(), reportUrl(), model->toJson(), 0);
  }

  // The event-report endpoint: the build's base URL and "/s.gif".
  static std::string reportUrl();

 private:
  std::shared_ptr<IHttpNetWorker> m_worker;  // never replaced
};

}  // namespace VXABR
