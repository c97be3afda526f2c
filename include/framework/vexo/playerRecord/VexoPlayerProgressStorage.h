#pragma once

#include <QString>

#include "framework/vexo/VexoListStorage.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordTraits.h"
#include "framework/vxCommonGlobal.h"

// The last play position per video: "progress.dat" in the client's "dat" folder.
class VXCOMMON_EXPORT VexoPlayerProgressStorage final : public VexoListStorage<VexoPlayerProgressTraits> {
 public:
  static VexoPlayerProgressStorage* getInstance();

  VexoPlayerProgressStorage();
  ~VexoPlayerProgressStorage() override;

  void updateValue(int vid, int watchTime);
  // watchTime of the first record of that video; 0 when there is none.
  int getProgressTime(int vid);

 private:
  void update(int vid, int watchTime);
};
