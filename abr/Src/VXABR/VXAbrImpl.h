#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Common/EasyLock/EasyMutex.h"
#include "VXABR/Define/VXAbrDefine.h"

namespace VXABR {

class VXAbrTask;

// The single object behind VXAbr: the initialised flag, the host interface and the running tasks.
// Its lock serialises init, deinit, runTask and every lookup of a task; a task's own operations
// run outside it. Each entry opens a HostCallScope before it takes a lock, so the host is called
// only after the library's locks are released. stopTask and deinit return once no call into the
// host for the tasks they stopped is in progress on another thread.
class VXAbrImpl {
 public:
  int init(IVXAbrDelegate* delegate);
  int deinit();
  bool isInited() const { return _inited.load(); }
  int runTask(const TaskPayload& payload, char* taskId, uint32_t taskIdLen);
  int stopTask(const char* taskId);
  int setGlobalConfig(const char* json);
  int setProperty(const char* taskId, int32_t id, void* value, void* value2);
  int setSegmentDownloadInfo(const char* taskId, const SegmentDownloadInfo* info);
  int setSegmentDownloadInfo(const char* taskId, const char* json);
  IVXAbrTaskDelegate* getTaskDelegate(const char* taskId);
  int enableAbrCheck(const char* taskId, bool enable);

  // The task of taskId, taken out of the map when remove is set; empty when there is none.
  std::shared_ptr<VXAbrTask> findTask(const std::string& taskId, bool remove);

  static const std::string& versionText();

 private:
  // runTask under the lock; a task it replaced under the same id (stopped) in replaced.
  int runTaskLocked(const TaskPayload& payload, char* taskId, uint32_t taskIdLen,
                    std::shared_ptr<VXAbrTask>& replaced);

  std::atomic<bool> _inited{false};
  EasyMutex _lock;
  std::map<std::string, std::shared_ptr<VXAbrTask>> _tasks;
  IVXAbrDelegate* _delegate = nullptr;
  // The delegate the log sink hands lines to; null while not initialised.
  std::atomic<IVXAbrDelegate*> _logDelegate{nullptr};
  std::atomic<uint64_t> _sinkSerial{0};
};

}  // namespace VXABR
