/*
 * Passes a message to the privileged update service by appending it to kServiceQueue; assignment
 * copies nothing and returns the object itself.
 */
#include "framework/vexo/service/VexoServiceProxy.h"

#include "vexo/service/ShmMessageQueue.h"

VexoServiceProxy::VexoServiceProxy() {}

VexoServiceProxy::~VexoServiceProxy() {}

VexoServiceProxy& VexoServiceProxy::operator=(const VexoServiceProxy&) { return *this; }

bool VexoServiceProxy::send(const wchar_t* msg, DWORD msgId) {
  return vxservice::appendMessage(vxservice::kServiceQueue, "VexoServiceProxy::send", msg, msgId);
}
