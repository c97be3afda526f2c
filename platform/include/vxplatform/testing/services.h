#pragma once
// Control API of the service table: the services the service control manager knows. The table
// is a file below the platform root, shared by the processes that use the same root.
// A service whose state is not stopped is tied to its process: when that process is gone (or is
// only a zombie), the service reads as stopped, so a crashed service never stays running.

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace vxplatform {

struct ServiceRecord {
  std::wstring name;
  DWORD serviceType = 0x10;  // SERVICE_WIN32_OWN_PROCESS
  DWORD state = 1;           // SERVICE_STOPPED
  DWORD processId = 0;
  DWORD controlsAccepted = 0;
  std::wstring description;
  std::wstring account;  // empty: the installing user's own
};

// Adds the service, or replaces the one of that name (without case); false when the table could not be written.
bool setService(const ServiceRecord& service);
// False when there is none or the table could not be written.
bool removeService(const std::wstring& name);
// Changes the service of that name in place, under the table's lock; false when there is none or the table
// could not be written.
bool changeService(const std::wstring& name, const std::function<void(ServiceRecord&)>& change);
std::vector<ServiceRecord> services();
std::string serviceTableFile();

// Whether callers of this process hold administrator rights; false unless set.
void setServiceCallerIsAdministrator(bool administrator);
bool serviceCallerIsAdministrator();

}  // namespace vxplatform
