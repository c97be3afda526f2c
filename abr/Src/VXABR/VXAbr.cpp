/*
 * Exposes the library twice, as a class and as C functions, both leading to one shared instance
 * that passes calls on to its implementation. Apart from the version text, a C function gets the
 * instance first, checks a pointer it must dereference, and calls the matching method. Methods
 * that return a status run the implementation inside an exception barrier. The instance is made
 * under a lock on first use, and a failure to make it shows as -13, false or null, depending on
 * the return type.
 */
#include "VXABR/VXAbr.h"

#include <exception>
#include <new>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyLock/ScopedLock.h"
#include "VXABR/VXAbrImpl.h"

namespace VXABR {

namespace {

EasyMutex s_instanceLock;

// Runs an exported call; nothing thrown inside reaches the host (-13, as an allocation failure).
template <class F>
int guarded(F call) {
  try {
    return call();
  } catch (const std::exception&) {
    return -13;
  } catch (...) {
    return -13;
  }
}

}  // namespace

VXAbr* VXAbr::_instance = nullptr;

VXAbr::VXAbr() : _impl(new VXAbrImpl()) {}

VXAbr::~VXAbr() = default;  // never destroyed

// Copies only the pointer, so both objects then share one implementation.
VXAbr& VXAbr::operator=(const VXAbr& other) {
  _impl = other._impl;
  return *this;
}

VXAbr* VXAbr::shared() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished object without taking the lock.
  VXAbr* instance = __atomic_load_n(&_instance, __ATOMIC_ACQUIRE);
  if (instance) return instance;
  ScopedLock held(&s_instanceLock);
  // Looked at again, since another thread may have made the instance while this one waited for the
  // lock.
  instance = __atomic_load_n(&_instance, __ATOMIC_ACQUIRE);
  if (!instance) {
    // The instance makes its implementation with a plain new: a failure is a null instance here.
    try {
      instance = new (std::nothrow) VXAbr();
    } catch (...) {
      instance = nullptr;
    }
    // After a failure this stores null, so the next call tries again.
    __atomic_store_n(&_instance, instance, __ATOMIC_RELEASE);
  }
  return instance;
}

int VXAbr::init(IVXAbrDelegate* delegate) {
  return guarded([&] { return _impl->init(delegate); });
}
int VXAbr::deinit() {
  return guarded([&] { return _impl->deinit(); });
}
bool VXAbr::isInited() const { return _impl->isInited(); }
int VXAbr::runTask(const TaskPayload& payload, char* taskId, uint32_t taskIdLen) {
  return guarded([&] { return _impl->runTask(payload, taskId, taskIdLen); });
}
int VXAbr::stopTask(const char* taskId) {
  return guarded([&] { return _impl->stopTask(taskId); });
}
int VXAbr::setGlobalConfig(const char* json) {
  return guarded([&] { return _impl->setGlobalConfig(json); });
}
int VXAbr::setProperty(const char* taskId, PropertyID id, void* value, void* value2) {
  return guarded([&] { return _impl->setProperty(taskId, id, value, value2); });
}
int VXAbr::setSegmentDownloadInfo(const char* taskId, const SegmentDownloadInfo& info) {
  return guarded([&] { return _impl->setSegmentDownloadInfo(taskId, &info); });
}
int VXAbr::setSegmentDownloadInfo(const char* taskId, const char* json) {
  return guarded([&] { return _impl->setSegmentDownloadInfo(taskId, json); });
}
IVXAbrTaskDelegate* VXAbr::getTaskDelegate(const char* taskId) {
  try {
    return _impl->getTaskDelegate(taskId);
  } catch (...) {
    return nullptr;
  }
}
int VXAbr::enableAbrCheck(const char* taskId, bool enable) {
  return guarded([&] { return _impl->enableAbrCheck(taskId, enable); });
}
// Returns the text of a function-local static, so the pointer outlives the call; if making it
// throws, the caller gets an empty text.
const char* VXAbr::sdkVersion() {
  try {
    return VXAbrImpl::versionText().c_str();
  } catch (...) {
    return "";
  }
}

}  // namespace VXABR

using VXABR::VXAbr;

// A library that cannot make its instance answers as for a failed allocation.
#define VXABR_SHARED_OR(fail) \
  VXAbr* abr = VXAbr::shared(); \
  if (!abr) return fail

extern "C" {

int vxabr_init(VXABR::IVXAbrDelegate* delegate) {
  VXABR_SHARED_OR(-13);
  return abr->init(delegate);
}
int vxabr_deinit() {
  VXABR_SHARED_OR(-13);
  return abr->deinit();
}
bool vxabr_isInited() {
  VXABR_SHARED_OR(false);
  return abr->isInited();
}
int vxabr_runTask(const VXABR::TaskPayload* payload, char* taskId, uint32_t taskIdLen) {
  VXABR_SHARED_OR(-13);
  // Tested before the dereference, and so before the init check: a null payload gives -12 even
  // when not initialised, while a valid payload with a bad buffer then gives -11.
  if (!payload) return -12;
  return abr->runTask(*payload, taskId, taskIdLen);
}
int vxabr_stopTask(const char* taskId) {
  VXABR_SHARED_OR(-13);
  return abr->stopTask(taskId);
}
int vxabr_setGlobalConfig(const char* json) {
  VXABR_SHARED_OR(-13);
  return abr->setGlobalConfig(json);
}
int vxabr_setProperty(const char* taskId, VXABR::PropertyID id, void* value, void* value2) {
  VXABR_SHARED_OR(-13);
  return abr->setProperty(taskId, id, value, value2);
}
int vxabr_setSegmentDownloadInfo(const char* taskId, const VXABR::SegmentDownloadInfo* info) {
  VXABR_SHARED_OR(-13);
  if (!info) return -12;
  return abr->setSegmentDownloadInfo(taskId, *info);
}
int vxabr_setSegmentDownloadInfoEx(const char* taskId, const char* json) {
  VXABR_SHARED_OR(-13);
  return abr->setSegmentDownloadInfo(taskId, json);
}
VXABR::IVXAbrTaskDelegate* vxabr_getTaskDelegate(const char* taskId) {
  VXABR_SHARED_OR(nullptr);
  return abr->getTaskDelegate(taskId);
}
int vxabr_enableAbrCheck(const char* taskId, bool enable) {
  VXABR_SHARED_OR(-13);
  return abr->enableAbrCheck(taskId, enable);
}
// Needs no instance, so it answers even when shared fails.
const char* vxabr_sdkVersion() { return VXAbr::sdkVersion(); }

}  // extern "C"
