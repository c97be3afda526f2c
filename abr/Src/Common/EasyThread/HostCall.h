#pragma once

#include <functional>

namespace VXABR {

// Makes one call into the host. Whatever the host throws ends here: it is logged once, at error
// level, as "host <what> threw: <message>", unless logIt is false (the call that threw is the log
// itself), and the library carries on. Returns whether the call returned normally.
bool callHost(const char* what, const std::function<void()>& call, bool logIt = true) noexcept;

}  // namespace VXABR
