#include "framework/vexo/playerRecord/VexoPlayerProgressStorage.h"

VexoPlayerProgressStorage* VexoPlayerProgressStorage::getInstance() {
  static VexoPlayerProgressStorage instance;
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
  update(vid, watchTime);
  storeList();
}

int VexoPlayerProgressStorage::getProgressTime(int vid) {
  auto lock = lockList();
  const auto* item = list().findFirst([vid](const VexoPlayerProgressData& d) { return d.vid == vid; });
  return item ? item->data.watchTime : 0;
}
