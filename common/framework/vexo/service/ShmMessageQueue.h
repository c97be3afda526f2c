#pragma once
// The append side of a message queue in shared memory, shared by the client and the
// update-service proxies. The reader creates the objects and owns the queue header.

#include "win/types.h"

namespace vxservice {

struct QueueNames {
  const wchar_t* mutex;
  const wchar_t* mapping;
  const wchar_t* event;
};

// Appends one record; log lines carry `method`.
bool appendMessage(const QueueNames& names, const char* method, const wchar_t* text, DWORD id);

}  // namespace vxservice
