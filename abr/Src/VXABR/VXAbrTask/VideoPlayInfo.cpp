/*
 * Writes selected play information as JSON text, copying the fields under the read lock so they
 * belong to one moment.
 */
#include "VXABR/VXAbrTask/VideoPlayInfo.h"

#include <nlohmann/json.hpp>

namespace VXABR {

std::string playInfoToJson(VideoPlayInfo& info) {
  nlohmann::json document;
  {
    ScopedLock held(&info._lock, ScopedLock::Read);
    document = nlohmann::json{{"_currentQuality", info._currentQuality},
                              {"_playSpeed", info._playSpeed},
                              {"_playPoint", static_cast<uint32_t>(info._playPoint)},
                              {"_totalDuration", static_cast<uint32_t>(info._totalDuration)},
                              {"_playStatus", info._playStatus},
                              {"_playerBuffer", static_cast<uint32_t>(info._playerBuffer)},
                              {"_cpn", info._cpn},
                              {"_p2pType", info._p2pType}};
  }
  // Text is built after the lock is released, which keeps writers waiting less.
  return document.dump();
}

}  // namespace VXABR
