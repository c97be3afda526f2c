#include "VXABR/Config/JsonRead.h"

#include <cstdlib>

namespace VXABR {

int32_t decimalTextToInt32(const std::string& text) {
  // strtol saturates at the limits of long; atoi's overflow would be undefined.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace VXABR
