#include "VXABR/AbrRule/RuleController/RuleController.h"

#include "Common/EasyLock/ScopedLock.h"

namespace VXABR {

int RuleController::setSegmentDownloadInfo(const SegmentDownloadInfo& info) {
  (void)info;
  ScopedLock held(&_mutex);
  return -1;
}

}  // namespace VXABR
