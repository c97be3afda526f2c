#pragma once

namespace vxplatform {
// Permission bits for a file created with these SECURITY_ATTRIBUTES (null: open to all, 0666).
unsigned creationMode(const void* securityAttributes);
}  // namespace vxplatform
