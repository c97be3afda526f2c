#pragma once

#include "framework/vxCommonGlobal.h"
#include "win/types.h"

// Appends text messages to the client's message queue in shared memory. The reader owns the queue;
// every send opens, fills and closes it anew.
class VXCOMMON_EXPORT VexoAppProxy {
 public:
  VexoAppProxy();
  ~VexoAppProxy();
  VexoAppProxy& operator=(const VexoAppProxy&);

  // True when the record was appended (and the reader's event was set if it exists).
  bool send(const wchar_t* msg, DWORD msgId);
};
