#pragma once
// The small integer codes in which the library keeps its states and settings.

#include <cstdint>

namespace VXABR {

// The algorithm id by which each quality rule identifies itself.
enum AbrAlgorithm : int32_t {
  AbrAlgorithmUndefined = 0,
  AbrAlgorithmThroughput = 1,
  AbrAlgorithmBola = 2,
  AbrAlgorithmOnline = 3,
  AbrAlgorithmSwitchHistory = 4,
  AbrAlgorithmReduceCost = 5,
};

// The cause of a buffering period, as the host reports it with the buffering play status.
enum BufferingType : int32_t {
  BufferingCommon = 1,
  BufferingSeek = 2,
  BufferingSpeed = 3,
  BufferingSwitch = 4,
  BufferingNetBroken = 5,
  BufferingElse = 6,
};

// The network type of the global configuration.
enum NetType : int32_t {
  NetTypeUnknown = 0,
  NetTypeWifi = 1,
  NetTypeCable = 2,
  NetType2G = 3,
  NetType3G = 4,
  NetType4G = 5,
  NetType5G = 6,
};

// The region code of the global configuration.
enum Region : int32_t {
  RegionInland = 1,
  RegionIntl = 2,
};

// What started a rule check; any other reason than timing forces the check.
enum CheckTrigger : int32_t {
  CheckTriggerTiming = 1,
  CheckTriggerBuffering = 2,
  CheckTriggerBufferReduce = 3,
};

}  // namespace VXABR
