#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VXABR/AbrRule/Rule.h"
#include "VXABR/Config/AbrConfig.h"

namespace VXABR {

class EasyTimer;

// One quality of the task as the decision service knows it.
struct QualityInfo {
  int32_t quality = 0;  // definition
  bool vip = false;     // needPay != 0
  int32_t kbps = 0;
  int32_t qualityLevel = 0;  // defLevel
};

// One finished buffering period.
struct BufferInfo {
  int64_t startT = 0;  // ms since 1970
  int32_t bufferDuration = 0;  // ms
  int32_t bftype = 0;  // bufferTypeCode of the buffering type
};

// One finished seek.
struct SeekInfo {
  int64_t t = 0;  // end of the seek, ms since 1970
  int32_t fromCt = 0;
  int32_t toCt = 0;
};

// One quality change the host reported.
struct QualityChange {
  int64_t ts = 0;  // ms since 1970
  int32_t qualityFrom = 0;
  int32_t qualityTo = 0;
  int32_t reason = 1;
  int32_t qualityLevelFrom = 0;
  int32_t qualityLevelTo = 0;
};

// One downloaded segment.
struct DownloadInfo {
  int32_t quality = 0;
  int32_t seq = 0;
  uint32_t size = 0;          // low 32 bits of the total size
  uint32_t downloadSize = 0;  // low 32 bits of the part size
  uint64_t startT = 0;
  uint32_t firstByteDuration = 0;
  uint32_t completeDuration = 0;
  int32_t source = 0;  // downloadSourceCode of the provider
  int32_t qualityLevel = 0;
};

// The play state at one moment, with the events since the sample before.
struct SamplingState {
  int64_t timestamp = 0;  // seconds since 1970
  int32_t quality = 0;
  uint32_t speed = 0;  // play speed x 10
  uint32_t ct = 0;     // play position
  uint32_t bufferSize = 0;
  uint32_t net = 0;
  std::vector<BufferInfo> bufferInfos;
  std::vector<SeekInfo> seekInfos;
  std::vector<QualityChange> qualityChanges;
  int32_t qualityLevel = 0;
};

// The document posted to the decision service.
struct OnlineRequest {
  std::string appVersion;
  uint32_t cpn = 0;
  std::string did;
  std::vector<DownloadInfo> downloadInfos;
  std::string fts;
  bool p2p = false;
  std::vector<QualityInfo> qualityInfos;
  std::string reqId;
  std::vector<SamplingState> states;
  std::string uuid;
  bool uvip = false;
  uint64_t vid = 0;

  // The JSON object, members in the order of their names.
  nlohmann::json toJson() const;
};

// The decision service's answer; every member optional.
struct OnlineResponse {
  int32_t code = 200;
  std::string msg;
  std::string seqId;
  int32_t quality = kNoQuality;
  int32_t qualityLevel = kNoQuality;
  AbrConfig abrConfig;

  // Reads a parsed answer; a member of the wrong kind throws the JSON library's type error. A
  // body, "data" or "abrConfig" that is not an object reads as an empty one.
  static OnlineResponse read(const nlohmann::json& body);
};

// Lets the decision service choose the quality: samples the play state every 10 s, collects the
// host's events and the segment downloads, and on each check posts them to the configured
// enhanceAPI URL. Its answer names a quality and may carry new check intervals.
class OnlineRule : public Rule {
 public:
  static constexpr uint32_t kSamplingIntervalMs = 10000;
  // While no check takes the samples away (checks blocked or disabled) each list keeps at most
  // this many entries, the oldest dropped first.
  static constexpr size_t kMaxPendingEntries = 360;

  explicit OnlineRule(const std::shared_ptr<RuleController>& controller) : Rule(controller) {}
  ~OnlineRule() override;

  int32_t ruleType() override { return AbrAlgorithmOnline; }
  // Takes the task's qualities and starts the sampling timer.
  void initial() override;
  // Sends the request of the check; the answer only changes the check intervals.
  std::shared_ptr<SwitchRequest> getMaxQuality(const std::string& checkId) override;
  std::shared_ptr<SwitchRequest> getMaxQuality() override { return nullptr; }
  // 1 sent, 0 not sent (no worker), -1 nothing to send, -12 no controller, no check id or no
  // configuration. callback runs at most once, later, only after 1.
  int32_t asyncGetMaxQuality(const std::string& checkId, const CheckCallback& callback) override;
  void onSeek(const PlaySeekInfo& seek) override;
  void onQualityChanged(const std::shared_ptr<InternalVideoDefDescr>& from,
                        const std::shared_ptr<InternalVideoDefDescr>& to) override;
  // A buffering period ended.
  void recordBufferInfo(const PlayBufferingInfo& info);
  // A segment was downloaded.
  void recordDownloadInfo(const SegmentDownloadInfo& info);

  // Ends the sampling timer (the controller's stop).
  void stopSampling();

  // Takes one sample of the play state when checks are allowed and something plays.
  void doSamplingData();

  // The answer handling: the CheckResult and, for 0, the request.
  int32_t dealRuleResponse(const std::string& checkId, int32_t errCode, const std::string& body,
                           std::shared_ptr<SwitchRequest>& request);

  // The request's vid: the decimal text read as a 64-bit integer (blanks and a sign allowed,
  // stops at the first other character, 0 without digits, clamped to the 64-bit range).
  static uint64_t vidNumber(const std::string& vid);

 private:
  void startSamplingTimer();

  std::shared_ptr<EasyTimer> _samplingTimer;
  std::vector<SamplingState> _states;
  std::vector<BufferInfo> _bufferInfos;
  std::vector<SeekInfo> _seekInfos;
  std::vector<QualityChange> _qualityChanges;
  std::vector<DownloadInfo> _downloadInfos;
  std::vector<QualityInfo> _qualityInfos;
};

}  // namespace VXABR
