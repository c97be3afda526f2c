#pragma once

#include "framework/vxCommonGlobal.h"

// The application-wide network proxy that the settings choose, set by the programs at start-up.
class VXCOMMON_EXPORT VexoAppProxy {
 public:
  // An HTTP proxy at 127.0.0.1 port 8888 when the settings enable the HTTP agent, else the system's proxy
  // configuration (the platform's default proxy factory). Every program that sends requests calls it.
  static void applySettingsProxy();
};
