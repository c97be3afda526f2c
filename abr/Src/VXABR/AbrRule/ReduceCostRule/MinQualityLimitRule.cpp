#include "VXABR/AbrRule/ReduceCostRule/MinQualityLimitRule.h"

#include <algorithm>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/Utils/Utils.h"
#include "VXABR/AbrRule/RuleController/RuleController.h"

namespace VXABR {

std::shared_ptr<SwitchRequest> MinQualityLimitRule::limit(const std::shared_ptr<SwitchRequest>& request) {
  ScopedLock held(&_mutex);
  std::shared_ptr<RuleController> owner = controller();
  if (!owner || !request || !request->to) return request;
  const std::shared_ptr<AbrConfig> config = owner->getConfig();
  const std::shared_ptr<InternalVideoDefDescr> current = owner->getCurrentQuality();
  if (!config || !current) return request;
  if (request->from && request->from->filebitrate < request->to->filebitrate) return request;  // an up-switch

  int32_t floor = request->to->filebitrate;
  const bool idleMinimum = config->minIdleBitrate != kNoBitrate;
  const bool busyMinimum = config->busyPeriod.minLimitActive(nowSeconds());
  if (idleMinimum) floor = std::max(floor, config->minIdleBitrate);
  if (busyMinimum) floor = std::max(floor, config->busyPeriod.minBitrate);
  if (!idleMinimum && !busyMinimum) return request;
  const int32_t ceiling = std::min(floor, current->filebitrate);

  const std::string tag = owner->taskTag();
  VXABR_LOGI("%s, MinQualityLimitRule, minBitrate=%d, after curBitrate=%d minIdleBitrate=%d minBitrate=%d", tag.c_str(),
             ceiling, current->filebitrate, config->minIdleBitrate, config->busyPeriod.minBitrate);
  std::shared_ptr<InternalVideoDefDescr> quality = owner->getMaxDefForBitrateLimit(ceiling);
  if (!quality) return request;
  VXABR_LOGI("%s, MinQualityLimitRule, get final quality:%s", tag.c_str(), qualityKey(quality).c_str());
  std::shared_ptr<SwitchRequest> limited = makeRequest(
      quality, formatString("%s, minIdleBitrate:%d, busyPeriod.minBitrate:%d, minBitrate:%d", request->reason.c_str(),
                            config->minIdleBitrate, config->busyPeriod.minBitrate, ceiling));
  if (!limited) return request;
  limited->from = request->from;
  return limited;
}

}  // namespace VXABR
