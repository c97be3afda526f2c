#pragma once
// Control API of the named kernel objects (mutexes, events, file mappings).
// Each object lives in POSIX shared memory under a name made from a hash of the platform
// root and of the object's namespace and name, so that processes with different roots never
// meet. An object is removed when the last handle or view to it in any process goes.

#include <string>

namespace vxplatform {

// The shared-memory name that stands for a kernel object name under the current root.
std::string namedObjectKey(const wchar_t* name);
// True while shared memory for that kernel object name exists under the current root.
bool namedObjectStored(const wchar_t* name);

}  // namespace vxplatform
