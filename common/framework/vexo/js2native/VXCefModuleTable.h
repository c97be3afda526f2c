#pragma once

#include <QString>
#include <memory>

#include "framework/vexo/js2native/VXCefModuleHandler.h"

// Which handler carries out a page call: the named modules by exact, case-sensitive name; every
// other name is an operation of the utility module.
namespace VXCefModuleTable {

// A new handler for one call; null when the module has no handler.
std::unique_ptr<VXCefModuleHandler> createHandler(const QString& module);

}  // namespace VXCefModuleTable
