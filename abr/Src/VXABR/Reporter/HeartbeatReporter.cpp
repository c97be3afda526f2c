/*
 * Supplies the two hooks the timing base calls while holding its lock: an empty heartbeat model,
 * and a push that writes the time into the caller's own record first.
 */
#include "VXABR/Reporter/HeartbeatReporter.h"

#include "Common/Utils/Utils.h"

namespace VXABR {

std::shared_ptr<HeartbeatModel> HeartbeatReporter::createModel() {
  ScopedLock held(&_lock);
  return makeSharedNoThrow<HeartbeatModel>("vxabr", "heartbeat", "", _videoId, -1);
}

void HeartbeatReporter::pushContent(const std::shared_ptr<HeartbeatModel>& model,
                                    const std::shared_ptr<HeartbeatModel::Content>& rec) {
  ScopedLock held(&_lock);
  if (!model || !rec) return;
  rec->occur_time = static_cast<uint64_t>(nowMs());
  model->push(*rec);
}

}  // namespace VXABR
