/*
 * Makes a playing task from a JSON configuration and reads back what it did. runningTask turns the
 * configuration into a payload, has the factory make the task and sets it playing. From then on
 * SwitchRecorder holds the switches it announced and the fake host the requests it sent, which
 * requestsTo filters and reportOf decodes.
 */
#pragma once
// Running tasks over a recording host, as the library's core makes them.

#include <QByteArray>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VXABR/VXAbrTask/VXAbrTask.h"
#include "abr_task/FakeAbrHost.h"

namespace abrtest {

// The task delegate: records each switch it is told.
class SwitchRecorder : public VXABR::IVXAbrTaskDelegate {
 public:
  // The lock lets a switch be recorded on one thread while the test reads on another.
  void onSwitchQuality(const char* taskId, const VXABR::InternalVideoDefDescr* quality) override {
    std::lock_guard<std::mutex> held(m_mutex);
    m_switches.push_back({taskId, quality});
  }
  struct Switch {
    std::string taskId;
    // Kept as the bare pointer received, so tests can compare it with the record in the task's own
    // list; it must not be read once that record is gone.
    const VXABR::InternalVideoDefDescr* quality;
  };
  std::vector<Switch> switches() {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_switches;
  }

 private:
  std::mutex m_mutex;
  std::vector<Switch> m_switches;
};

// Four qualities: 5_0 6000 (paid), 4_0 3000, 3_0 1500, 2_0 800.
constexpr char kFourSources[] =
    R"([{"definition":"2","filebitrate":"800"},{"definition":"3","filebitrate":"1500"},)"
    R"({"definition":"4","filebitrate":"3000"},{"definition":"5","filebitrate":"6000","needPay":1}])";

// The payload points into config and sources without copying them, so both must outlive its use;
// only vid is copied, cut to the size of its field.
inline VXABR::TaskPayload taskPayload(VXABR::IVXAbrTaskDelegate* delegate, const std::string& config,
                                      const char* sources = kFourSources, const char* vid = "4242") {
  VXABR::TaskPayload payload{};
  payload.taskDelegate = delegate;
  std::snprintf(payload.vid, sizeof(payload.vid), "%s", vid);
  payload.videoSourcesJson = sources;
  payload.videoSourcesJsonLen = static_cast<uint32_t>(std::strlen(sources));
  payload.abrConfigJson = config.c_str();
  payload.abrConfigJsonLen = static_cast<uint32_t>(config.size());
  return payload;
}

// A task made and run over host; checks enabled, playing definition 3 in status 1.
inline std::shared_ptr<VXABR::VXAbrTask> runningTask(FakeAbrHost& host, VXABR::IVXAbrTaskDelegate* delegate,
                                                     const std::string& config, int32_t playing = 3) {
  const std::string text = config;
  int status = 0;
  auto task = VXABR::VXAbrTask::genTask(taskPayload(delegate, text), &host, status);
  // A refused task and a failed run both give null, so callers check the result before using it.
  if (!task || task->run() != 0) return nullptr;
  task->enableAbrCheck(true);
  const int32_t zero = 0;
  task->setProperty(VXABR::PropQualityChanged, &playing, &zero);
  const int32_t status1 = 1;
  task->setProperty(VXABR::PropPlayStatus, &status1, nullptr);
  return task;
}

// The host's requests to a path.
inline std::vector<FakeAbrHost::Request> requestsTo(FakeAbrHost& host, const std::string& path) {
  std::vector<FakeAbrHost::Request> out;
  for (const auto& r : host.requests()) {
    // Matches the path anywhere in the url, so a query string or another host name does not
    // matter.
    if (r.url.find(path) != std::string::npos) out.push_back(r);
  }
  return out;
}

// The JSON of a report's form body "data=<encoded>".
inline nlohmann::json reportOf(const FakeAbrHost::Request& request) {
  QByteArray encoded = QByteArray::fromStdString(request.body.substr(5));
  // Plus signs must become spaces before the percent decoding: "a+b%2Bc" gives "a b+c", while the
  // other order would also turn the encoded plus into a space.
  encoded.replace('+', ' ');
  return nlohmann::json::parse(QByteArray::fromPercentEncoding(encoded).toStdString());
}

}  // namespace abrtest
