#include "framework/vexo/service/VexoServiceProxy.h"

#include "vexo/service/ShmMessageQueue.h"

namespace {
const vxservice::QueueNames kServiceQueue = {
    L"Global\\D16FA88C-6FE6-4563-BCB1-385F9D13DFCF",
    L"Global\\904FF2D1-EE2A-40FD-8D59-EF86204E21E3",
    L"Global\\3278E4A9-FE40-4F49-B5B9-BF816B54ACA0",
};
}

VexoServiceProxy::VexoServiceProxy() {}

VexoServiceProxy::~VexoServiceProxy() {}

VexoServiceProxy& VexoServiceProxy::operator=(const VexoServiceProxy&) { return *this; }

bool VexoServiceProxy::send(const wchar_t* msg, DWORD msgId) {
  return vxservice::appendMessage(kServiceQueue, "VexoServiceProxy::send", msg, msgId);
}
