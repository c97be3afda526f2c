/*
 * Translates integer codes into names and into the numbers used by the online request. The
 * functions share no changing state and can be called in any order from any thread. Each has an
 * answer for values outside its table: some keep the unknown value visible, others fold it into a
 * fixed name or code.
 */
#include "VXABR/Define/EnumNames.h"

#include <cstdlib>

#include "Common/Utils/Utils.h"

namespace VXABR {

namespace {

// Pairs a terminal id with its platform name; terminalName searches the rows from the top, so ids
// must stay unique.
struct TerminalRow {
  int id;
  const char* platform;
};

// The client platforms that the service knows by terminal id.
constexpr TerminalRow kTerminals[] = {
    {1, "android_phone"}, {2, "iphone"},     {3, "android_pad"},  {4, "ipad"},
    {5, "pc_web"},        {6, "mobile_web"}, {7, "pc_client"},    {8, "mac_client"},
    {9, "android_tv"},    {10, "apple_tv"},  {11, "car_system"},  {12, "harmony_phone"},
    {13, "harmony_pad"},  {14, "mini_app"},  {15, "windows_arm"}, {16, "linux_client"},
};

}  // namespace

std::string algorithmName(int32_t algorithm) {
  switch (algorithm) {
    case AbrAlgorithmUndefined: return "undefined";
    case AbrAlgorithmThroughput: return "throughput";
    case AbrAlgorithmBola: return "bola";
    case AbrAlgorithmOnline: return "online";
    case AbrAlgorithmSwitchHistory: return "switchHistory";
    case AbrAlgorithmReduceCost: return "reduceCost";
    // An unknown id stays readable in the output: 9 gives "9".
    default: return formatString("%d", algorithm);
  }
}

std::string bufferingTypeName(int32_t bufferingType) {
  switch (bufferingType) {
    case BufferingCommon: return "common";
    case BufferingSeek: return "seek";
    case BufferingSpeed: return "speed";
    case BufferingSwitch: return "switch";
    case BufferingNetBroken: return "netBroken";
    case BufferingElse: return "else";
    default: return "unknown";
  }
}

// Coarser than bufferingTypeName: speed, switch, netBroken, else and unlisted values all become 4,
// so the type cannot be recovered from the code.
int32_t bufferTypeCode(int32_t bufferingType) {
  switch (bufferingType) {
    case BufferingCommon: return 2;
    case BufferingSeek: return 3;
    default: return 4;
  }
}

std::string netTypeName(int32_t netType) {
  switch (netType) {
    case NetTypeUnknown: return "unknown";
    case NetTypeWifi: return "wifi";
    case NetTypeCable: return "cable";
    case NetType2G: return "2G";
    case NetType3G: return "3G";
    case NetType4G: return "4G";
    case NetType5G: return "5G";
    // Differs from code 0, which is named "unknown": an unlisted 7 gives "7".
    default: return formatString("%d", netType);
  }
}

// Matches whole values, not single bits: a provider of 6 gives 5, not the code of 2 or 4.
int32_t downloadSourceCode(int32_t provider) {
  switch (provider) {
    case 2: return 0;
    case 4: return 1;
    case 8: return 2;
    case 64: return 3;
    default: return 5;
  }
}

std::string terminalName(const std::string& terminalId) {
  // Read as atoi does (leading blanks, a sign, digits up to the first other character; 0 when
  // none), without its undefined result for a number out of range: such a number has no row.
  const long id = std::strtol(terminalId.c_str(), nullptr, 10);
  // Compares as long, without narrowing id first, so a large number cannot wrap onto a listed id.
  // "12abc" reads as 12 and gives "harmony_phone".
  for (const TerminalRow& row : kTerminals) {
    if (row.id == id) return row.platform;
  }
  // Returns the original text, not the parsed number: "99x" comes back as "99x", and an empty text
  // stays empty.
  return terminalId;
}

std::string regionName(int32_t region) {
  switch (region) {
    case RegionInland: return "inland";
    case RegionIntl: return "intl";
    default: return "unknow";
  }
}

std::string checkTriggerName(int32_t trigger) {
  switch (trigger) {
    case CheckTriggerTiming: return "timing";
    case CheckTriggerBuffering: return "buffering";
    case CheckTriggerBufferReduce: return "bufferReduce";
    // Unlike algorithmName, drops the number of an unlisted trigger.
    default: return "unknown";
  }
}

}  // namespace VXABR
