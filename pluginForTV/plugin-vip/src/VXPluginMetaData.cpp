#include "VXPluginMetaData.h"

#include "VXPluginInterface.h"
#include "VipMessages.h"
#include "framework/base/GlobalObserver.h"

namespace vipmsg {

void sendToManager(const VXPluginMetaData& meta) {
  // The listener gets its own copy: the queued call copies the QVariant.
  const QVariant value(vxPluginMetaDataTypeId(), &meta);
  GlobalObserver::getInstance()->notify(VX_EVT_PLUGIN_2_MANAGER, true, Q_ARG(QVariant, value));
}

void requestClose() {
  VXPluginMetaData meta;
  meta.target = "vip_plugin";
  meta.managerAction = VX_MANAGER_CLOSE_PLUGIN;
  sendToManager(meta);
}

}  // namespace vipmsg
