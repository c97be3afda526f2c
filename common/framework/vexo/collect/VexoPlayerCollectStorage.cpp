/*
 * Guards one favourites list with a lock that each list operation takes before it reads or changes
 * anything. Changes are written out while the lock is still held, so what is stored matches the
 * list; update alone changes the list without storing it.
 */
#include "framework/vexo/collect/VexoPlayerCollectStorage.h"

namespace {

// A favourite found by its vid or by its pid; a zero id finds nothing.
auto byVidOrPid(int vid, int pid) {
  return [=](const VexoPlayerCollectData& d) { return (pid != 0 && pid == d.pid) || (vid != 0 && vid == d.vid); };
}

}  // namespace

VexoPlayerCollectStorage::VexoPlayerCollectStorage() = default;

VexoPlayerCollectStorage::~VexoPlayerCollectStorage() { closeLoadGate(); }

void VexoPlayerCollectStorage::update(const VexoPlayerCollectData& data) {
  auto lock = lockList();
  list().merge(data);
}

void VexoPlayerCollectStorage::updateValue(const VexoPlayerCollectData& data) {
  auto lock = lockList();
  // This takes the lock a second time on the same thread, so the lock has to be recursive.
  update(data);
  storeList();
}

bool VexoPlayerCollectStorage::isContainsCollect(int vid, int pid) {
  auto lock = lockList();
  return list().findFirst(byVidOrPid(vid, pid)) != nullptr;
}

void VexoPlayerCollectStorage::clearOne(int vid, int pid) {
  auto lock = lockList();
  // At most one favourite goes. With both ids zero none does, though the list is stored all the
  // same.
  list().removeFirst(byVidOrPid(vid, pid));
  storeList();
}

void VexoPlayerCollectStorage::clearAll() {
  auto lock = lockList();
  list().clear();
  storeList();
}

QString VexoPlayerCollectStorage::getPull2ServerData() {
  auto lock = lockList();
  return list().toText();
}

QString VexoPlayerCollectStorage::getPull2ServerData(std::vector<quint64>& revisions) {
  auto lock = lockList();
  return list().toText(&revisions);
}

void VexoPlayerCollectStorage::clearSent(const std::vector<quint64>& revisions) {
  auto lock = lockList();
  if (list().removeRevisions(revisions) > 0) storeList();
}
