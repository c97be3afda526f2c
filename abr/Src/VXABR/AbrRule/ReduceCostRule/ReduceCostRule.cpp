#include "VXABR/AbrRule/ReduceCostRule/ReduceCostRule.h"

#include <algorithm>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/Utils/Utils.h"
#include "VXABR/AbrRule/RuleController/RuleController.h"

namespace VXABR {

std::shared_ptr<SwitchRequest> ReduceCostRule::getMaxQuality() {
  ScopedLock held(&_mutex);
  std::shared_ptr<RuleController> owner = controller();
  if (!owner) return nullptr;
  const std::shared_ptr<AbrConfig> config = owner->getConfig();
  const std::shared_ptr<InternalVideoDefDescr> current = owner->getCurrentQuality();
  if (!config || !current) return nullptr;

  int32_t limit = kNoLimit;
  bool limited = false;
  if (config->maxIdleBitrate != kNoBitrate) {
    limit = std::max(config->maxIdleBitrate, current->filebitrate);
    limited = true;
  }
  if (config->busyPeriod.maxLimitActive(nowSeconds())) {
    limit = std::min(limit, config->busyPeriod.maxBitrate);
  } else if (!limited) {
    return nullptr;
  }
  const std::string tag = owner->taskTag();
  VXABR_LOGI("%s, ReduceCostRule, bitrateLimit=%d, after curBitrate=%d _maxIdleBitrate=%d _maxBitrate=%d", tag.c_str(),
             limit, current->filebitrate, config->maxIdleBitrate, config->busyPeriod.maxBitrate);
  std::shared_ptr<InternalVideoDefDescr> quality = owner->getMaxDefForBitrateLimit(limit);
  if (!quality) return nullptr;
  VXABR_LOGI("%s, ReduceCostRule, get final quality:%s", tag.c_str(), qualityKey(quality).c_str());
  return makeRequest(quality, formatString("maxIdleQuality:%d, busyPeriod.maxQuality:%d, bitrateLimit:%d",
                                           config->maxIdleQuality, config->busyPeriod.maxQuality, limit));
}

}  // namespace VXABR
