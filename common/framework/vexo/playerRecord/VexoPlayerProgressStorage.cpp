/*
 * Keeps the last watch time of each video by its vid, in a list that lockList guards; updateValue
 * also stores the list, while update changes memory only.
 */
#include "framework/vexo/playerRecord/VexoPlayerProgressStorage.h"
#include "framework/base/ProcessEnd.h"

VexoPlayerProgressStorage* VexoPlayerProgressStorage::getInstance() {
  static VexoPlayerProgressStorage instance;
  static vxprocess::SingletonEnd end;
  return &instance;
}

VexoPlayerProgressStorage::VexoPlayerProgressStorage() = default;

VexoPlayerProgressStorage::~VexoPlayerProgressStorage() { closeLoadGate(); }

void VexoPlayerProgressStorage::update(int vid, int watchTime) {
  auto lock = lockList();
  list().merge(VexoPlayerProgressData{vid, watchTime});
}

void VexoPlayerProgressStorage::updateValue(int vid, int watchTime) {
  auto lock = lockList();
  // update locks again, so the lock has to be re-entrant.
  update(vid, watchTime);
  storeList();
}

int VexoPlayerProgressStorage::getProgressTime(int vid) {
  auto lock = lockList();
  const auto* item = list().findFirst([vid](const VexoPlayerProgressData& d) { return d.vid == vid; });
  // An unknown vid reads as 0.
  return item ? item->data.watchTime : 0;
}
