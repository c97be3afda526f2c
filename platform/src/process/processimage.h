#pragma once
// The program file of a process (not part of the layer's interface).

#include <sys/types.h>

#include <string>

namespace vxplatform {
namespace detail {

// The process's program file from /proc, without the mark of a deleted file; empty with errno
// set when it cannot be read (gone, or another user's process).
std::string processImagePath(pid_t pid);

}  // namespace detail
}  // namespace vxplatform
