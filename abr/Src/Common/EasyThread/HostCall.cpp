/*
 * Runs one host closure behind a catch-all and turns anything thrown into a false result; an empty
 * closure counts as success.
 */
#include "Common/EasyThread/HostCall.h"

#include <exception>

#include "Common/EasyLogger/EasyLogger.h"

namespace VXABR {

bool callHost(const char* what, const std::function<void()>& call, bool logIt) noexcept {
  if (!call) return true;
  const char* name = what ? what : "call";
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    if (logIt) {
      // A second throw while logging is swallowed, so the caller still gets false.
      try {
        VXABR_LOGE("host %s threw: %s", name, e.what());
      } catch (...) {
      }
    }
  } catch (...) {
    if (logIt) VXABR_LOGE("host %s threw: unknown exception", name);
  }
  return false;
}

}  // namespace VXABR
