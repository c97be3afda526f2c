#pragma once
// Texts and request codes of the library's integer codes, for log lines, event reports and the
// online decision request. Pure functions: an exact match against a fixed table and a fixed
// answer for every value outside it.

#include <cstdint>
#include <string>

#include "VXABR/Define/AbrDefine.h"

namespace VXABR {

// "undefined", "throughput", "bola", "online", "switchHistory", "reduceCost"; else the decimal value.
std::string algorithmName(int32_t algorithm);
// "common", "seek", "speed", "switch", "netBroken", "else"; else "unknown".
std::string bufferingTypeName(int32_t bufferingType);
// The online request's code of a buffering type: common 2, seek 3, everything else 4.
int32_t bufferTypeCode(int32_t bufferingType);
// "unknown", "wifi", "cable", "2G", "3G", "4G", "5G"; else the decimal value.
std::string netTypeName(int32_t netType);
// The online request's source of a segment provider: 2 gives 0, 4 gives 1, 8 gives 2, 64 gives 3; else 5.
int32_t downloadSourceCode(int32_t provider);
// The client platform of a terminal id given as text (read as atoi does); the text itself
// when the table has no such id.
std::string terminalName(const std::string& terminalId);
// "inland", "intl"; else "unknow".
std::string regionName(int32_t region);
// "timing", "buffering", "bufferReduce"; else "unknown".
std::string checkTriggerName(int32_t trigger);

}  // namespace VXABR
