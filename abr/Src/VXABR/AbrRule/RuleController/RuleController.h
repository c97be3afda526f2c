#pragma once

#include <cstdint>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/SharedBase/SharedBaseClass.h"
#include "VXABR/Define/VXAbrDefine.h"

namespace VXABR {

// The per-task controller that runs the rules. Owned by its task; rules hold it weakly.
class RuleController : public SharedBaseClass<RuleController> {
 public:
  RuleController() = default;
  ~RuleController() override = default;

  // Takes one downloaded segment of the task. -1 while the controller has no throughput history.
  int setSegmentDownloadInfo(const SegmentDownloadInfo& info);

 protected:
  EasyMutex _mutex;
};

}  // namespace VXABR
