/*
 * Holds the play records that wait for the service, as a singleton around a list guarded by
 * lockList. Changes are made under the lock and then stored, except by update, resetStatus and
 * resetAllStatus, which touch memory only. Revisions handed out by updateValue and
 * getPull2ServerData come back through clearSent once the service has accepted them.
 */
#include "framework/vexo/playerRecord/VexoPlayerRecordStorage.h"
#include "framework/base/ProcessEnd.h"

namespace {

// The exact match of the removal and lookup operations, zero ids included.
auto sameIds(int vid, int cid, int pid) {
  // Captures by value, as the lambda outlives these parameters.
  return [=](const VexoPlayerRecordData& d) { return d.vid == vid && d.cid == cid && d.pid == pid; };
}

}  // namespace

VexoPlayerRecordStorage* VexoPlayerRecordStorage::getInstance() {
  static VexoPlayerRecordStorage instance;
  static vxprocess::SingletonEnd end;
  return &instance;
}

VexoPlayerRecordStorage::VexoPlayerRecordStorage() = default;

VexoPlayerRecordStorage::~VexoPlayerRecordStorage() { closeLoadGate(); }

quint64 VexoPlayerRecordStorage::update(const VexoPlayerRecordData& data) {
  auto lock = lockList();
  return list().merge(data);
}

quint64 VexoPlayerRecordStorage::updateValue(const VexoPlayerRecordData& data) {
  // One lock spans merge and store, so no other change slips in between; update takes it again.
  auto lock = lockList();
  const quint64 revision = update(data);
  storeList();
  return revision;
}

QString VexoPlayerRecordStorage::getPull2ServerData() {
  auto lock = lockList();
  return list().toText();
}

QString VexoPlayerRecordStorage::getPull2ServerData(std::vector<quint64>& revisions) {
  auto lock = lockList();
  return list().toText(&revisions);
}

int VexoPlayerRecordStorage::getRecordTime(int vid, int cid, int pid) {
  auto lock = lockList();
  const auto* item = list().findFirst(sameIds(vid, cid, pid));
  // 0 stands both for no record and for no time watched.
  return item ? item->data.watchTime : 0;
}

void VexoPlayerRecordStorage::clear(int vid, int cid, int pid) {
  auto lock = lockList();
  list().removeFirst(sameIds(vid, cid, pid));
  storeList();
}

void VexoPlayerRecordStorage::clearByVid(int vid) {
  auto lock = lockList();
  list().removeFirst([vid](const VexoPlayerRecordData& d) { return d.vid == vid; });
  storeList();
}

void VexoPlayerRecordStorage::clearAll() {
  auto lock = lockList();
  list().clear();
  storeList();
}

void VexoPlayerRecordStorage::resetStatus(int vid, int cid, int pid) {
  auto lock = lockList();
  bool done = false;
  const auto match = sameIds(vid, cid, pid);
  list().forEach([&](VexoPlayerRecordData& d) {
    // forEach visits the whole list, so the flag keeps later matches untouched.
    if (done || !match(d)) return;
    // toJson leaves a record with this mark out of the text.
    d.isSynced = true;
    done = true;
  });
}

void VexoPlayerRecordStorage::resetAllStatus() {
  auto lock = lockList();
  list().forEach([](VexoPlayerRecordData& d) { d.isSynced = true; });
}

void VexoPlayerRecordStorage::clearSent(const std::vector<quint64>& revisions) {
  auto lock = lockList();
  // Skips the write when none of the revisions is in the list any more.
  if (list().removeRevisions(revisions) > 0) storeList();
}
