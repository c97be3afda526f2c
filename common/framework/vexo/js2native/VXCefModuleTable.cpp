#include "vexo/js2native/VXCefModuleTable.h"

#include <QLatin1String>

#include "vexo/js2native/UserInfoOperationImp.h"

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
    {"windowOperation", nullptr},
    {"userInfo", &make<UserInfoOperationImp>},
    {"collectOperation", nullptr},
    {"appUpgradeHandler", nullptr},
    {"userSetting", nullptr},
    {"plugin", nullptr},
};
// clang-format on

// The handler of every other module name.
const Factory kUtilityModule = nullptr;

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
