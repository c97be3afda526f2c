#include "VXABR/Define/VXAbrDefine.h"

#include <cstdio>

namespace VXABR {

std::string InternalVideoDefDescr::toString() const {
  char key[128];
  std::snprintf(key, sizeof(key), "%d_%d", definition, defLevel);
  return key;
}

}  // namespace VXABR
