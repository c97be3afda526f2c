#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/NetWorker/IHttpNetWorker.h"
#include "Common/SharedBase/SharedBaseClass.h"
#include "VXABR/Config/AbrConfig.h"
#include "VXABR/Define/VXAbrDefine.h"
#include "VXABR/VXAbrTask/VideoPlayInfo.h"

namespace VXABR {

class EasyTimer;
class SwitchRequestHistory;
class ThroughputHistory;
class VXAbrTask;

// The per-task controller that runs the rules. Owned by its task; rules hold it weakly and
// reach the task's state only through the services below.
//
// Services: every one holds _mutex (recursive) for its whole run, except sendHttpRequest, and
// takes the play information's and the global configuration's locks only while it copies
// values out. Each returns copies of shared references. "In list order" is the play
// information's quality list, highest filebitrate first; a quality is usable when its needPay
// is at most the global vip level.
class RuleController : public SharedBaseClass<RuleController> {
 public:
  RuleController() = default;
  ~RuleController() override = default;

  // Takes one downloaded segment of the task into the throughput history; its result, or -1
  // while the controller has no throughput history.
  int setSegmentDownloadInfo(const SegmentDownloadInfo& info);

  std::shared_ptr<AbrConfig> getConfig();
  std::shared_ptr<VideoPlayInfo> getVideoPlayInfo();
  // The playing quality; empty without play information or before the host reported one.
  std::shared_ptr<InternalVideoDefDescr> getCurrentQuality();
  std::shared_ptr<ThroughputHistory> getThroughputHistory();
  std::shared_ptr<SwitchRequestHistory> getSwitchRequestHistory();
  // The task's log tag while the task lives, else "task-nullptr".
  std::string taskTag();
  // Whether a rule check may run: play information set, checks enabled, and force or a play
  // status other than 0, 2 and 5.
  bool isCheckAllowed(bool force);

  // The quality for a throughput (kbit/s) and a latency (ms): the highest usable one whose
  // bitrate x 3 the latency-reduced throughput reaches, else the lowest usable one. Empty for a
  // latency above 10000 ms, a throughput of 0, or no usable quality.
  std::shared_ptr<InternalVideoDefDescr> getMaxDefForThroughput(int32_t throughput, int32_t latency);
  // The highest usable quality whose bitrate is at most limit, else the lowest usable one;
  // empty when no quality is usable.
  std::shared_ptr<InternalVideoDefDescr> getMaxDefForBitrateLimit(int32_t limit);
  // The first usable quality with a lower definition; else, for a definition other than -999,
  // the first quality of that definition; else empty.
  std::shared_ptr<InternalVideoDefDescr> getLowerQuality(int32_t definition);
  // The first quality of that definition and defLevel (any defLevel for 0); empty for -999.
  std::shared_ptr<InternalVideoDefDescr> getQualityByDefinition(int32_t definition, int32_t defLevel);
  // The first quality with exactly that bitrate.
  std::shared_ptr<InternalVideoDefDescr> queryDefByBitrate(int32_t bitrate);

  // Sends a JSON request through the task's worker under the controller's guard: the request
  // id, or 0 when nothing was sent (the completion then never runs). Takes no controller lock.
  uint64_t sendHttpRequest(int32_t method, const std::string& url, const std::string& body,
                           const HttpResponseCallback& completion);
  // Takes the two check intervals of an online answer into the configuration and the timer; an
  // answer whose checkInterval is 0 or less changes neither.
  void applyOnlineConfig(const AbrConfig& online);

 protected:
  // The rule timer's interval for a check interval in seconds: at least 1 s.
  static uint32_t checkIntervalMs(int32_t checkInterval);

  EasyMutex _mutex;
  std::shared_ptr<AbrConfig> _config;
  std::shared_ptr<VideoPlayInfo> _playInfo;
  std::shared_ptr<ThroughputHistory> _throughputHistory;
  std::shared_ptr<SwitchRequestHistory> _switchRequestHistory;
  std::weak_ptr<VXAbrTask> _task;
  std::shared_ptr<EasyTimer> _ruleCheckTimer;
  std::shared_ptr<IHttpNetWorker> _httpWorker;
  std::atomic<bool> _enableCheck{false};

 private:
  // A snapshot of the quality list; empty without play information.
  VideoQualityList qualities();
  // The walk shared by the throughput and bitrate-limit choices: the highest usable quality
  // that reachable accepts, else the lowest usable one.
  template <class Reachable>
  std::shared_ptr<InternalVideoDefDescr> chooseUsable(const VideoQualityList& list, Reachable reachable);
};

}  // namespace VXABR
