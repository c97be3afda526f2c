/*
 * Collects records and hands them to the report sender, one model per record or one per interval.
 * In immediate mode pushRec makes, fills and reports a model at once; in timing mode it fills the
 * batch model that start made, and onTick reports that batch and puts a fresh one in its place.
 * Derived classes supply createModel and pushContent. Methods call each other with the lock held,
 * so the lock must let the same thread take it again. In timing mode start has to come before the
 * first record.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyTimer/EasyTimer.h"
#include "Common/EasyTimer/EasyTimerManager.h"
#include "Common/SharedBase/SharedBaseClass.h"
#include "VXABR/Reporter/ReportHelper.h"

namespace VXABR {

// Wraps records of type Content in report models of type Model and sends them through the
// task's report sender: each record at once (immediate mode, interval 0), or the records
// collected over each interval (timing mode). Every operation holds the reporter's lock.
template <class Model, class Content>
class TimingReporterBase : public SharedBaseClass<TimingReporterBase<Model, Content>> {
 public:
  // setReportMode stores any number, and pushRec treats all but ModeTiming as immediate.
  enum Mode : int32_t { ModeImmediate = 1, ModeTiming = 2 };

  TimingReporterBase(std::shared_ptr<ReportHelper> helper, const std::string& videoId, int32_t definition,
                     int32_t intervalMs)
      : _videoId(videoId),
        _definition(definition),
        _interval(intervalMs),
        _mode(intervalMs != 0 ? ModeTiming : ModeImmediate),
        _helper(std::move(helper)) {}
  ~TimingReporterBase() override = default;

  // The play values are copied into a model only when it is reported, so one set in the middle of
  // a batch applies to its earlier records too.
  virtual void setPlayType(const std::string& value) { setField(_playType, value); }
  virtual void setSuuid(const std::string& value) { setField(_suuid, value); }
  virtual void setPlayerSuuid(const std::string& value) { setField(_playerSuuid, value); }
  virtual void setFileHash(const std::string& value) { setField(_fileHash, value); }
  virtual void setReportMode(int32_t mode) {
    ScopedLock held(&_lock);
    _mode = mode;
  }
  virtual void setSwarmId(const std::string& value) { setField(_swarmId, value); }
  virtual void setAbrTag(const std::string& value) { setField(_abrTag, value); }

  // Timing mode: starts the batch timer.
  virtual void start();
  // Timing mode: sends what was collected and ends the timer.
  virtual void stop();
  // Timing mode: sends the batch now, on the calling thread.
  virtual void forceTrigger();
  // Reports the record (immediate mode) or adds it to the batch (timing mode).
  virtual void pushRec(const std::shared_ptr<Content>& rec);
  virtual std::shared_ptr<Model> createModel() = 0;
  virtual void pushContent(const std::shared_ptr<Model>& model, const std::shared_ptr<Content>& rec) = 0;

  // Counts the models handed to the sender, delivered or not; it is also the next index.
  int32_t reportCount() const { return _reportCount.load(); }

 protected:
  // "[<class name>]", the tag of the reporter's log lines.
  std::string tag();
  // Reports a model with the mark "single" or "batch".
  void reportModel(const std::shared_ptr<Model>& model, const char* mark);
  void onTick();

  void setField(std::string& field, const std::string& value) {
    ScopedLock held(&_lock);
    field = value;
  }

  std::string _videoId;
  int32_t _definition;
  std::string _dataSourceSuuid;
  int32_t _interval;
  std::string _playType;
  std::string _suuid;
  std::string _playerSuuid;
  std::string _fileHash;
  std::string _swarmId;
  std::string _abrTag;
  EasyMutex _lock;
  std::atomic<int32_t> _reportCount{0};
  // Null until start makes it; in timing mode a record pushed before that is logged and dropped.
  std::shared_ptr<Model> _batchModel;
  // Set by start and never cleared, so a later start, even after stop, makes no second timer.
  std::shared_ptr<EasyTimer> _timer;
  std::string _className;
  int32_t _mode;
  std::shared_ptr<ReportHelper> _helper;
};

// Finds the dynamic class name on first use and keeps it, for example [VXABR::HeartbeatReporter].
// It can't be found in the constructor, where typeid would still give this base.
template <class Model, class Content>
std::string TimingReporterBase<Model, Content>::tag() {
  ScopedLock held(&_lock);
  if (_className.empty()) {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    _className = status == 0 && readable ? readable : mangled;
    std::free(readable);
  }
  return "[" + _className + "]";
}

template <class Model, class Content>
void TimingReporterBase<Model, Content>::pushRec(const std::shared_ptr<Content>& rec) {
  ScopedLock held(&_lock);
  if (!rec) return;
  // Replaces invalid UTF-8 in the log text, so logging a bad record does not throw before it is
  // stored.
  VXABR_LOGD("%s, %p pushRec %s", tag().c_str(), static_cast<void*>(this),
             rec->toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  if (_mode != ModeTiming) {
    std::shared_ptr<Model> model = createModel();
    if (!model) return;
    pushContent(model, rec);
    reportModel(model, "single");
    return;
  }
  if (_batchModel) pushContent(_batchModel, rec);
}

template <class Model, class Content>
void TimingReporterBase<Model, Content>::reportModel(const std::shared_ptr<Model>& model, const char* mark) {
  ScopedLock held(&_lock);
  if (!_helper) {
    VXABR_LOGE("%s, %p fatal error, _helper is bullptr", tag().c_str(), static_cast<void*>(this));
    return;
  }
  if (!model || !model->hasContent()) {
    VXABR_LOGD("%s, %p payload empty, ignore!!!", tag().c_str(), static_cast<void*>(this));
    return;
  }
  // Taken after the checks, so an empty batch uses up no index: the first report gets 0, the
  // second 1.
  const int32_t idx = _reportCount.fetch_add(1);
  model->setIdx(idx);
  model->setPlayType(_playType);
  model->setFileHash(_fileHash);
  model->setSuuid(_suuid);
  model->setSwarmId(_swarmId);
  model->setPlayerSuuid(_playerSuuid);
  model->setAbrTag(_abrTag);
  VXABR_LOGI("%s, %p report by %s, idx:%u", tag().c_str(), static_cast<void*>(this), mark,
             static_cast<unsigned>(idx));
  _helper->report(model);
}

template <class Model, class Content>
void TimingReporterBase<Model, Content>::start() {
  ScopedLock held(&_lock);
  if (_mode != ModeTiming) return;
  VXABR_LOGI("%s, start %p, vid:%s, def:%d, dssuuid:%s", tag().c_str(), static_cast<void*>(this), _videoId.c_str(),
             _definition, _dataSourceSuuid.c_str());
  if (_timer) return;
  _batchModel = createModel();
  // The reporter owns the timer, and the timer runs this callback; a strong pointer in it could
  // keep both alive for good.
  std::weak_ptr<TimingReporterBase> self = this->weak_from_this();
  _timer = EasyTimerManager::createTimer(_className, static_cast<uint32_t>(_interval),
                                         this->guard(), [self](EasyTimer*, bool*) {
                                           if (auto reporter = self.lock()) reporter->onTick();
                                         });
  if (_timer) _timer->fire(false, true);
}

// Sending and replacing happen under one hold of the lock, so a concurrent push lands in either
// the old batch or the new one. If no new model can be made, records are dropped until the next
// tick tries again.
template <class Model, class Content>
void TimingReporterBase<Model, Content>::onTick() {
  ScopedLock held(&_lock);
  reportModel(_batchModel, "batch");
  _batchModel = createModel();
}

template <class Model, class Content>
void TimingReporterBase<Model, Content>::forceTrigger() {
  std::shared_ptr<EasyTimer> timer;
  {
    ScopedLock held(&_lock);
    if (_mode != ModeTiming || !_timer) return;
    VXABR_LOGI("%s, forceTrigger %p", tag().c_str(), static_cast<void*>(this));
    timer = _timer;
  }
  timer->fire(true, false);
}

// Fires once more before invalidating, so that the last batch is sent while the timer still works.
// Without a start there is no timer, and only the guard is withdrawn.
template <class Model, class Content>
void TimingReporterBase<Model, Content>::stop() {
  std::shared_ptr<EasyTimer> timer;
  {
    ScopedLock held(&_lock);
    if (_mode != ModeTiming) return;
    VXABR_LOGI("%s, stop %p", tag().c_str(), static_cast<void*>(this));
    timer = _timer;
  }
  forceTrigger();
  if (timer) timer->invalidate();
  // Withdrawn outside the reporter's lock: a tick holds the guard's read lock while it waits for it.
  this->invalidateGuard();
}

}  // namespace VXABR
