#pragma once
// The library's exported interface: the class VXABR::VXAbr and the vxabr_ C functions, over the
// records and host interfaces of VXAbrDefine.h. Every int result is 0 for success or a negative
// status code; nothing is thrown, nor passed through from a host operation that threw (see
// VXAbrDefine.h).

#include <cstdint>

#include "VXABR/Define/VXAbrDefine.h"

namespace VXABR {

class VXAbrImpl;

class VXABR_EXPORT VXAbr {
 public:
  // The one instance, made on first use and kept for the life of the process.
  static VXAbr* shared();

  // 0; -12 null delegate; -3 already initialised. The delegate must stay valid until deinit returns.
  int init(IVXAbrDelegate* delegate);
  // Stops every task: 0; -3 when not initialised.
  int deinit();
  bool isInited() const;
  // A task for the payload, its id (32 characters and NULs) in taskId, which must hold 40 bytes:
  // 0; -11 before init; -12 bad buffer; -13, -4, -15 when no task was made; the start's failure
  // (with the id written).
  int runTask(const TaskPayload& payload, char* taskId, uint32_t taskIdLen);
  // 0; -12 null id; -14 no such task.
  int stopTask(const char* taskId);
  // The device and client values (a JSON object); needs no init: 0; -12 null; -1 invalid.
  int setGlobalConfig(const char* json);
  // 0; -12; -14; -1 no running controller; -2 unknown id.
  int setProperty(const char* taskId, PropertyID id, void* value, void* value2);
  int setSegmentDownloadInfo(const char* taskId, const SegmentDownloadInfo& info);
  // The segment as its JSON form; -12 also for a text that is no segment record.
  int setSegmentDownloadInfo(const char* taskId, const char* json);
  // The payload's task delegate; null for a null or unknown id.
  IVXAbrTaskDelegate* getTaskDelegate(const char* taskId);
  // Rule checks of the task run only while enabled (off when the task is made).
  int enableAbrCheck(const char* taskId, bool enable);
  // "1.0.3.<build stamp>", valid for the life of the process.
  static const char* sdkVersion();

  VXAbr& operator=(const VXAbr& other);

 private:
  VXAbr();
  ~VXAbr();
  VXAbr(const VXAbr&) = delete;

  VXAbrImpl* _impl;
  static VXAbr* _instance;
};

}  // namespace VXABR

extern "C" {
VXABR_EXPORT int vxabr_init(VXABR::IVXAbrDelegate* delegate);
VXABR_EXPORT int vxabr_deinit();
VXABR_EXPORT bool vxabr_isInited();
VXABR_EXPORT int vxabr_runTask(const VXABR::TaskPayload* payload, char* taskId, uint32_t taskIdLen);
VXABR_EXPORT int vxabr_stopTask(const char* taskId);
VXABR_EXPORT int vxabr_setGlobalConfig(const char* json);
VXABR_EXPORT int vxabr_setProperty(const char* taskId, VXABR::PropertyID id, void* value, void* value2);
VXABR_EXPORT int vxabr_setSegmentDownloadInfo(const char* taskId, const VXABR::SegmentDownloadInfo* info);
VXABR_EXPORT int vxabr_setSegmentDownloadInfoEx(const char* taskId, const char* json);
VXABR_EXPORT VXABR::IVXAbrTaskDelegate* vxabr_getTaskDelegate(const char* taskId);
VXABR_EXPORT int vxabr_enableAbrCheck(const char* taskId, bool enable);
VXABR_EXPORT const char* vxabr_sdkVersion();
}
