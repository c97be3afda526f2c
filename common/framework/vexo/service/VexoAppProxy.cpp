/*
 * Passes a message to the client through the client's own named shared-memory queue; send returns
 * the result of appendMessage, which covers the append and not what the reader does with the
 * record.
 */
#include "framework/vexo/service/VexoAppProxy.h"

#include "vexo/service/ShmMessageQueue.h"

namespace {
const vxservice::QueueNames kClientQueue = {
    L"Global\\ECCCE944-70BB-4060-B73B-ED56D7BBDEDF",
    L"Local\\457E3F11-D92B-48A9-BBB1-F3B1E8D37858",
    L"Global\\56EE9BB6-29D6-4600-A795-F276CB926ED3",
};
}

VexoAppProxy::VexoAppProxy() {}

VexoAppProxy::~VexoAppProxy() {}

VexoAppProxy& VexoAppProxy::operator=(const VexoAppProxy&) { return *this; }

bool VexoAppProxy::send(const wchar_t* msg, DWORD msgId) {
  return vxservice::appendMessage(kClientQueue, "VexoAppProxy::send", msg, msgId);
}
