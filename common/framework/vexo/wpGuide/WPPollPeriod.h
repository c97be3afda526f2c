#pragma once

#include "framework/vxCommonGlobal.h"

namespace wpguide {

// Period of the pre-loader's install polls in milliseconds: 1000 unless a test shortens it. A change applies
// from the next start of the polls; 0 or less restores 1000.
VXCOMMON_EXPORT void setPollPeriodMs(int ms);
VXCOMMON_EXPORT int pollPeriodMs();

}  // namespace wpguide
