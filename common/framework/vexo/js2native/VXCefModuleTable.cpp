#include "vexo/js2native/VXCefModuleTable.h"

#include <QLatin1String>

#include "vexo/js2native/CollectOperationImp.h"
#include "vexo/js2native/PluginOperationImp.h"
#include "vexo/js2native/UpgradeOperationImp.h"
#include "vexo/js2native/UserInfoOperationImp.h"
#include "vexo/js2native/UserSettingImp.h"
#include "vexo/js2native/UtilOperationImp.h"
#include "vexo/js2native/WinOperationImp.h"

namespace {

using Factory = std::unique_ptr<VXCefModuleHandler> (*)();

template <class Handler>
std::unique_ptr<VXCefModuleHandler> make() {
  return std::make_unique<Handler>();
}

struct Module {
  const char* name;
  Factory factory;  // null: the module has no handler, so its calls do nothing
};

// The named modules, compared in this order.
// clang-format off
const Module kModules[] = {
    {"windowOperation", &make<WinOperationImp>},
    {"userInfo", &make<UserInfoOperationImp>},
    {"collectOperation", &make<CollectOperationImp>},
    {"appUpgradeHandler", &make<UpgradeOperationImp>},
    {"userSetting", &make<UserSettingImp>},
    {"plugin", &make<PluginOperationImp>},
};
// clang-format on

// The handler of every other module name.
const Factory kUtilityModule = &make<UtilOperationImp>;

}  // namespace

std::unique_ptr<VXCefModuleHandler> VXCefModuleTable::createHandler(const QString& module) {
  Factory factory = kUtilityModule;
  for (const Module& entry : kModules) {
    if (module == QLatin1String(entry.name)) {
      factory = entry.factory;
      break;
    }
  }
  return factory ? factory() : nullptr;
}
