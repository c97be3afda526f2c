#pragma once
// Control of the system modules the layer stands in for.

#include <string>

namespace vxplatform {

// Makes an export of a system module ("user32.dll", "GetDpiForSystem") present or missing for
// GetProcAddress. Callers that keep an address they looked up earlier keep it.
void setSystemFunctionPresent(const std::string& module, const std::string& function, bool present);
// Every export present again.
void resetSystemFunctions();

}  // namespace vxplatform
