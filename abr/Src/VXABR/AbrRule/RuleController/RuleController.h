#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/NetWorker/IHttpNetWorker.h"
#include "Common/SharedBase/SharedBaseClass.h"
#include "VXABR/Config/AbrConfig.h"
#include "VXABR/Define/AbrDefine.h"
#include "VXABR/Define/VXAbrDefine.h"
#include "VXABR/VXAbrTask/VideoPlayInfo.h"

namespace VXABR {

class EasyTimer;
class HeartbeatReporter;
class IRule;
class MinQualityLimitRule;
class OnlineRule;
class ReportHelper;
class SwitchRequestHistory;
class ThroughputHistory;
class VXAbrTask;
struct PlayBufferingInfo;
struct SwitchRequest;

// The per-task controller that runs the rules. Owned by its task; rules hold it weakly and
// reach the task's state only through the services below.
//
// Life: setTask and start (the task's run) build the rules of the configured algorithm, the
// histories, the heartbeat reporter and the "ruleCheck" timer; each tick (and each triggered,
// forced one) runs a rule check, which merges the rules' answers into at most one request,
// limits and judges it, and tells the host through the task delegate. resetTask and stop (the
// task's stop) end all of it: no tick, online answer or notification follows. The host is
// called only after the library's locks are released (HostCallScope), and only through the
// task's HostCallGate, which the task's stop closes.
//
// Services: every one holds _mutex (recursive) for its whole run, except sendHttpRequest, and
// takes the play information's and the global configuration's locks only while it copies
// values out. Each returns copies of shared references. "In list order" is the play
// information's quality list, highest filebitrate first; a quality is usable when its needPay
// is at most the global vip level.
class RuleController : public SharedBaseClass<RuleController> {
 public:
  RuleController() = default;
  ~RuleController() override;

  // Keeps a weak reference to the owning task: 0, or -12 for an empty one.
  int setTask(const std::shared_ptr<VXAbrTask>& task);
  // Builds the rules, histories and reporter and starts the timer: 0; -12 without task,
  // configuration or play information; -13 when a part cannot be made.
  int start(const std::shared_ptr<AbrConfig>& config, const std::shared_ptr<VideoPlayInfo>& playInfo);
  // Rule checks run only while enabled (off at construction). Always 0.
  int enableAbrCheck(bool enable);
  // A forced check on the timer thread now, with reason trigger (a CheckTrigger). Always 0.
  int triggerRuleCheck(int32_t trigger);
  // A buffering episode ended (to the online rule).
  void onBufferingEvent(const std::shared_ptr<PlayBufferingInfo>& info);
  // The playing quality changed (from may be empty).
  void onQualityChanged(const std::shared_ptr<InternalVideoDefDescr>& from,
                        const std::shared_ptr<InternalVideoDefDescr>& to);
  // A seek ended.
  void onSeekEvent(const PlaySeekInfo& seek);
  // One downloaded segment, to the online rule and the throughput history: the history's
  // result, or -1 before start.
  int onSegmentDownloadInfo(const SegmentDownloadInfo& info);
  // Forgets the task: later notifications end with -1. Always 0.
  int resetTask();
  // Withdraws the guard (waiting for a running tick on another thread) and ends the timers:
  // nothing of the controller runs afterwards. Always 0.
  int stop();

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

  // The rule check of a tick.
  void doRuleCheckIfNeeded(int32_t trigger, bool force);
  // Judges one request and tells the host: 0 accepted, -1 nothing chosen, task gone, nothing
  // playing or refused by the switch history, -3 the playing quality.
  int notifySwitchIfneeded(std::shared_ptr<SwitchRequest>& request);
  // Reports an accepted request to the heartbeat reporter.
  void pushSwitchRecord(const std::string& checkId, int32_t code, const std::shared_ptr<SwitchRequest>& request);
  // MD5(did + "+" + vid) + "+" + the check sequence number.
  std::string makeCheckId();
  // The online rule's callbacks of algorithms 1 and 3.
  void onOnlineOnlyResult(const std::string& checkId, int32_t result, std::shared_ptr<SwitchRequest> request);
  void onOnlineFallbackResult(const std::string& checkId, std::shared_ptr<SwitchRequest> local,
                              const std::shared_ptr<SwitchRequest>& online);

  EasyMutex _mutex;
  std::shared_ptr<AbrConfig> _config;
  std::shared_ptr<VideoPlayInfo> _playInfo;
  std::shared_ptr<ThroughputHistory> _throughputHistory;
  std::shared_ptr<SwitchRequestHistory> _switchRequestHistory;
  std::atomic<uint64_t> _checkSeq{0};
  std::weak_ptr<VXAbrTask> _task;
  std::shared_ptr<EasyTimer> _ruleCheckTimer;
  int64_t _lastCheckTime = 0;  // seconds since 1970
  std::vector<std::shared_ptr<IRule>> _rules;
  std::shared_ptr<OnlineRule> _onlineRule;
  std::shared_ptr<IHttpNetWorker> _httpWorker;
  std::shared_ptr<ReportHelper> _reportHelper;
  std::shared_ptr<HeartbeatReporter> _heartbeatReporter;
  std::atomic<bool> _enableCheck{false};
  std::atomic<int32_t> _trigger{CheckTriggerTiming};
  std::shared_ptr<MinQualityLimitRule> _minQualityLimitRule;
  std::atomic<bool> _stopped{false};

 private:
  // A snapshot of the quality list; empty without play information.
  VideoQualityList qualities();
  // The walk shared by the throughput and bitrate-limit choices: the highest usable quality
  // that reachable accepts, else the lowest usable one.
  template <class Reachable>
  std::shared_ptr<InternalVideoDefDescr> chooseUsable(const VideoQualityList& list, Reachable reachable);
};

}  // namespace VXABR
