#include "VXABR/AbrRule/Rule.h"

#include <cstdio>

#include "Common/EasyLock/ScopedLock.h"

namespace VXABR {

std::string qualityKey(const InternalVideoDefDescr& quality) {
  char key[128];
  std::snprintf(key, sizeof(key), "%d_%d", quality.definition, quality.defLevel);
  return key;
}

std::string qualityKey(const std::shared_ptr<InternalVideoDefDescr>& quality) {
  return quality ? qualityKey(*quality) : std::string("-1");
}

std::shared_ptr<SwitchRequest> Rule::getMaxQuality(const std::string& checkId) {
  (void)checkId;
  return getMaxQuality();
}

int32_t Rule::asyncGetMaxQuality(const std::string& checkId, const CheckCallback& callback) {
  (void)checkId;
  (void)callback;
  return -2;
}

void Rule::onSeek(const PlaySeekInfo& seek) { (void)seek; }

void Rule::onQualityChanged(const std::shared_ptr<InternalVideoDefDescr>& from,
                            const std::shared_ptr<InternalVideoDefDescr>& to) {
  (void)from;
  (void)to;
}

std::shared_ptr<SwitchRequest> Rule::makeRequest(const std::shared_ptr<InternalVideoDefDescr>& to,
                                                 const std::string& reason) {
  std::shared_ptr<SwitchRequest> request = makeSharedNoThrow<SwitchRequest>();
  if (!request) return nullptr;
  request->to = to;
  request->ruleType = ruleType();
  request->reason = reason;
  return request;
}

}  // namespace VXABR
