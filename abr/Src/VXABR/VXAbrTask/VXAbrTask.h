#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyThread/HostCallGate.h"
#include "Common/NetWorker/IHttpNetWorker.h"
#include "Common/SharedBase/SharedBaseClass.h"
#include "VXABR/Config/AbrConfig.h"
#include "VXABR/Define/VXAbrDefine.h"
#include "VXABR/VXAbrTask/BufferTrend.h"
#include "VXABR/VXAbrTask/VideoPlayInfo.h"

namespace VXABR {

class ReportHelper;
class RuleController;

// One element of a video-sources text before it becomes a quality.
struct VideoSourceItem {
  std::string filebitrate = "0";
  std::string name;
  std::string definition = "1";
  int32_t needPay = 0;
  int32_t defLevel = 0;
};

// One video the host plays: its play state, configuration, rule controller, report sender and
// the HTTP worker through which both reach the host.
class VXAbrTask : public SharedBaseClass<VXAbrTask> {
 public:
  // Builds the task's parts (a part that cannot be allocated stays empty) and reads the payload.
  VXAbrTask(const std::string& id, const TaskPayload& payload, IVXAbrDelegate* hostDelegate);
  ~VXAbrTask() override;

  // A new task for the payload, or empty with status -13 (no memory), -4 (no configuration or
  // abr disabled) or -15 (fewer than two qualities); status 0 with a task.
  static std::shared_ptr<VXAbrTask> genTask(const TaskPayload& payload, IVXAbrDelegate* hostDelegate, int& status);
  // MD5 (upper case) of did + vid + now in ms + a process-wide sequence number.
  static std::string makeTaskId(const TaskPayload& payload);

  // Starts the rule controller: 0, -13 without controller or play information, else the
  // controller's refusal.
  int run();
  // Stops the rule controller for good; the task still answers calls. No call into the host for
  // this task begins afterwards (waitForHostCalls waits for those in progress). Always 0.
  int stop();
  // Returns once no switch notification or HTTP request of this task is being made on another
  // thread. Called after stop, outside every lock of the library.
  void waitForHostCalls();
  // Switches rule checks on or off: 0, -1 without a controller.
  int enableAbrCheck(bool enable);
  // One property of the play state (PropertyID): 0; -12 null value; -1 without play information
  // or controller; -2 unknown id.
  int setProperty(int32_t id, const void* value, const void* value2);

  // Hands one downloaded segment to the rule controller: its result, or -1 without a controller.
  // Takes no task lock; any host thread may call it.
  int setSegmentDownloadInfo(const SegmentDownloadInfo& info);
  // The same for the segment's JSON form; -12 when the text is not JSON or a member has the wrong kind.
  int setSegmentDownloadInfo(const std::string& json);

  // Fill a record from a parsed JSON value, key by key: an absent key (or a value that is not an
  // object) leaves the member; a present key of the wrong kind throws the JSON library's type error.
  static void readVideoSource(const nlohmann::json& value, VideoSourceItem& item);
  static void readSegmentDownloadInfo(const nlohmann::json& value, SegmentDownloadInfo& info);

  // A segment record before its JSON form is read: _def and _seq -1, the rest 0.
  static SegmentDownloadInfo emptySegmentDownloadInfo();

  const std::string& getTaskId() const { return _id; }
  const std::string& getLogTag() const { return _logTag; }
  IVXAbrTaskDelegate* getTaskDelegate() const { return _taskDelegate; }
  std::shared_ptr<VideoPlayInfo> getVideoPlayInfo() const { return _playInfo; }
  std::shared_ptr<AbrConfig> getAbrConfig();
  std::shared_ptr<IHttpNetWorker> getNetWorker() const { return _netWorker; }
  std::shared_ptr<ReportHelper> getReportHelper() const { return _reportHelper; }
  // The gate of this task's calls into the host; empty when it could not be made (then the task
  // makes no such call).
  std::shared_ptr<HostCallGate> getHostCallGate() const { return _hostCalls; }

 private:
  void dealQualityChanged(int32_t definition, int32_t defLevel);
  void dealPlayStatusChanged(int32_t status, int32_t value);
  void dealBufferingStatus(int32_t status, int32_t type);
  void dealSeekStatus(int32_t status, int32_t target);

  // Reads the payload: the vid, both video-sources texts, the configuration text, then sorts the
  // qualities by bitrate (highest first, stable) and numbers them.
  void parsePayload(const TaskPayload& payload);
  // Appends the qualities of one video-sources text; a text with any fault appends nothing.
  void parseVideoSourcesJson(const std::string& text);
  // Replaces the configuration by one read from the text; a faulty text keeps the one there was.
  void parseAbrConfigJson(const std::string& text);

  EasyMutex _taskLock;
  std::string _id;
  std::string _logTag;  // the first 8 characters of the id
  std::string _vid;
  IVXAbrTaskDelegate* _taskDelegate = nullptr;  // not owned
  IVXAbrDelegate* _hostDelegate = nullptr;      // not owned
  std::shared_ptr<AbrConfig> _abrConfig;
  std::shared_ptr<VideoPlayInfo> _playInfo;
  std::shared_ptr<RuleController> _ruleController;
  std::shared_ptr<ReportHelper> _reportHelper;
  std::shared_ptr<IHttpNetWorker> _netWorker;
  std::shared_ptr<HostCallGate> _hostCalls;
  BufferTrend _bufferTrend;
};

}  // namespace VXABR
