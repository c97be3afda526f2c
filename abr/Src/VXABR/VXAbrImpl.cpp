#include "VXABR/VXAbrImpl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyThread/HostCall.h"
#include "Common/EasyThread/HostCallScope.h"
#include "VXABR/Config/GlobalConfig.h"
#include "VXABR/VXAbrTask/VXAbrTask.h"

// VXABR_BUILD_STAMP: a setting of the build (abr/CMakeLists.txt).

namespace VXABR {

namespace {

constexpr uint32_t kMinTaskIdBuffer = 40;
// How long deinit lets lines queued before it reach the host; later ones are dropped.
constexpr int64_t kLogDrainMs = 2000;

#define VXABR_LOGI_S(...) VXABR_LOG_WITH(true, ::VXABR::LogInfo, "VXABR_S", __VA_ARGS__)

// Made while the library loads.
[[maybe_unused]] const std::string& s_version = VXAbrImpl::versionText();

}  // namespace

const std::string& VXAbrImpl::versionText() {
  static const std::string text = std::string("1.0.3.") + VXABR_BUILD_STAMP;
  return text;
}

int VXAbrImpl::init(IVXAbrDelegate* delegate) {
  HostCallScope scope;
  {
    ScopedLock held(&_lock);
    if (!delegate) return -12;
    if (_inited.load()) {
      VXABR_LOGW("inited allready!!!");
      return -3;
    }
    _delegate = delegate;
    _logDelegate.store(delegate);
    _inited.store(true);
  }
  // The logger's lock is taken only outside the library's lock (a host's log line may call in).
  _sinkSerial.store(EasyLogger::setCallback([this](LogLevel level, const std::string& tag, const std::string& line) {
    IVXAbrDelegate* sink = _logDelegate.load();
    if (!sink) return;
    // A log call that throws loses its line; that is not logged again, it would throw again.
    callHost("onLog", [&] { sink->onLog(level, tag.c_str(), line.c_str()); }, false);
  }));
  VXABR_LOGI_S("VXABR %s inited!!!", versionText().c_str());
  return 0;
}

int VXAbrImpl::deinit() {
  uint64_t sinkSerial = 0;
  std::vector<std::shared_ptr<VXAbrTask>> stopped;
  {
    HostCallScope scope;
    ScopedLock held(&_lock);
    if (!_inited.load()) return -3;
    while (!_tasks.empty()) {
      auto entry = _tasks.begin();
      const std::string id = entry->first;
      std::shared_ptr<VXAbrTask> task = std::move(entry->second);
      _tasks.erase(entry);
      task->stop();
      stopped.push_back(std::move(task));
      VXABR_LOGI_S("task %s stoped by deinit", id.c_str());
    }
    _inited.store(false);
  }
  // No call into the host for a stopped task begins any more; those in progress on other threads
  // end before deinit returns. Waited for outside the lock: such a call may call the library.
  for (const std::shared_ptr<VXAbrTask>& task : stopped) task->waitForHostCalls();
  stopped.clear();
  sinkSerial = _sinkSerial.load();
  // The logger's lock is taken only after the library's lock is released: a host that calls the
  // library from a log line is never waited for while it waits for us. Lines queued before are
  // delivered first.
  EasyLogger::drain(kLogDrainMs);
  VXABR_LOG_WITH(false, LogInfo, "VXABR_S", "VXABR deinited!!!");
  {
    ScopedLock held(&_lock);
    // Unless a new init has taken over meanwhile.
    if (!_inited.load()) _logDelegate.store(nullptr);
  }
  EasyLogger::clearCallback(sinkSerial);
  return 0;
}

int VXAbrImpl::runTask(const TaskPayload& payload, char* taskId, uint32_t taskIdLen) {
  HostCallScope scope;
  std::shared_ptr<VXAbrTask> replaced;
  const int result = runTaskLocked(payload, taskId, taskIdLen, replaced);
  if (replaced) replaced->waitForHostCalls();
  return result;
}

int VXAbrImpl::runTaskLocked(const TaskPayload& payload, char* taskId, uint32_t taskIdLen,
                             std::shared_ptr<VXAbrTask>& replaced) {
  ScopedLock held(&_lock);
  if (!_inited.load()) return -11;
  if (!taskId || taskIdLen < kMinTaskIdBuffer) return -12;
  std::memset(taskId, 0, taskIdLen);
  int status = 0;
  std::shared_ptr<VXAbrTask> task = VXAbrTask::genTask(payload, _delegate, status);
  if (!task) {
    const std::string vid(payload.vid, strnlen(payload.vid, sizeof(payload.vid)));
    VXABR_LOGI("task create failed for vid:%s, error:%d", vid.c_str(), status);
    return status;
  }
  std::shared_ptr<VXAbrTask>& slot = _tasks[task->getTaskId()];
  // A task replaced under the same id stops, so its timers and requests end with it.
  if (slot) {
    slot->stop();
    replaced = slot;
  }
  slot = task;
  std::memcpy(taskId, task->getTaskId().data(), std::min<size_t>(task->getTaskId().size(), taskIdLen - 1));
  VXABR_LOGI("%s, task create success for vid:%s", task->getLogTag().c_str(), task->getVideoPlayInfo()
                                                                                   ? task->getVideoPlayInfo()->_vid.c_str()
                                                                                   : "");
  return task->run();
}

std::shared_ptr<VXAbrTask> VXAbrImpl::findTask(const std::string& taskId, bool remove) {
  ScopedLock held(&_lock);
  auto it = _tasks.find(taskId);
  if (it == _tasks.end()) return nullptr;
  std::shared_ptr<VXAbrTask> task = it->second;
  if (remove) _tasks.erase(it);
  return task;
}

int VXAbrImpl::stopTask(const char* taskId) {
  HostCallScope scope;
  if (!taskId) return -12;
  std::shared_ptr<VXAbrTask> task = findTask(taskId, true);
  if (!task) return -14;
  const int result = task->stop();
  // Once stopTask returns the host may free the task's delegate: no call for the task is in
  // progress any more (but one this thread is making: a stop from inside the task's own call).
  task->waitForHostCalls();
  return result;
}

int VXAbrImpl::setGlobalConfig(const char* json) { return GlobalConfig::shared()->applyJson(json); }

int VXAbrImpl::setProperty(const char* taskId, int32_t id, void* value, void* value2) {
  HostCallScope scope;
  if (!taskId) return -12;
  std::shared_ptr<VXAbrTask> task = findTask(taskId, false);
  if (!task) return -14;
  return task->setProperty(id, value, value2);
}

int VXAbrImpl::setSegmentDownloadInfo(const char* taskId, const SegmentDownloadInfo* info) {
  HostCallScope scope;
  if (!taskId || !info) return -12;
  std::shared_ptr<VXAbrTask> task = findTask(taskId, false);
  if (!task) return -14;
  return task->setSegmentDownloadInfo(*info);
}

int VXAbrImpl::setSegmentDownloadInfo(const char* taskId, const char* json) {
  HostCallScope scope;
  if (!taskId || !json) return -12;
  std::shared_ptr<VXAbrTask> task = findTask(taskId, false);
  if (!task) return -14;
  return task->setSegmentDownloadInfo(std::string(json));
}

IVXAbrTaskDelegate* VXAbrImpl::getTaskDelegate(const char* taskId) {
  if (!taskId) return nullptr;
  std::shared_ptr<VXAbrTask> task = findTask(taskId, false);
  return task ? task->getTaskDelegate() : nullptr;
}

int VXAbrImpl::enableAbrCheck(const char* taskId, bool enable) {
  HostCallScope scope;
  if (!taskId) return -12;
  std::shared_ptr<VXAbrTask> task = findTask(taskId, false);
  if (!task) return -14;
  return task->enableAbrCheck(enable);
}

}  // namespace VXABR
