#pragma once

#include "VXPluginMetaData.h"

// The plug-in's messages to the host.
namespace vipmsg {

// Raises the record, queued, on "evt_plugin_2_manager".
void sendToManager(const VXPluginMetaData& meta);
// "Close the membership plug-in": target "vip_plugin", managerAction 10003, the rest at defaults.
void requestClose();

}  // namespace vipmsg
