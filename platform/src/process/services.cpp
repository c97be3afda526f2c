/*
 * Keeps a table of services in one file under the platform root and answers the Windows service
 * calls from it. Every access takes TableLock, then goes through readTable, which also marks
 * services whose process is gone as stopped; changes write the whole table back under the same
 * lock. A caller opens a manager handle, then a service handle through it. The service handle
 * keeps only a name and the granted rights, so each status query reads the table afresh.
 */
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "core/posix_file.h"
#include "files/fileinternal.h"
#include "kernel/handle.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/services.h"
#include "vxplatform/text.h"
#include "win/winsvc.h"

namespace {

// Looked at only while a handle is being opened; handles already open keep the rights they were
// given.
std::atomic<bool> g_administrator{false};

// Rights that a caller without administrator rights holds by default.
const DWORD kManagerPlainRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS |
                                  READ_CONTROL | GENERIC_READ | GENERIC_EXECUTE;
// A request with even one bit outside this set, such as SERVICE_START, needs an administrator.
const DWORD kServicePlainRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                  SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL | GENERIC_READ;

class ManagerObject : public vxplatform::KernelObject {
 public:
  explicit ManagerObject(DWORD access) : access(access) {}
  DWORD access;
};

class ServiceObject : public vxplatform::KernelObject {
 public:
  ServiceObject(std::wstring name, DWORD access) : name(std::move(name)), access(access) {}
  std::wstring name;
  DWORD access;
};

// Held around every read of the service table and the write that follows it.
class TableLock : public vxplatform::detail::FileLock {
 public:
  // The lock lies on a file of its own beside the table. readTable and writeTable do not take it
  // themselves, so their callers hold it across both.
  TableLock() : FileLock(vxplatform::serviceTableFile() + vxplatform::detail::kLockFileSuffix) {}
};

// Ignores case, one character at a time, so "Spooler" matches "SPOOLER"; the length test keeps the
// index valid for both strings.
bool sameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

// Text that is not a number gives 0.
DWORD number(const std::string& s) { return static_cast<DWORD>(std::strtoul(s.c_str(), nullptr, 10)); }

// A process that exists and has not ended; a zombie has ended.
bool processLives(DWORD pid) {
  // kill takes 0 and negative values as process groups or everyone, so they must not reach it;
  // 4294967295, for example, would become -1.
  if (pid == 0 || static_cast<pid_t>(pid) < 0) return false;
  // EPERM still proves that the process exists, only under another user.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::string stat;
  if (!vxplatform::detail::readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return true;
  // The command name may itself hold spaces and parentheses, so the last ')' is the one to trust.
  // In "12 (a b) Z 1" it is at index 7 and the state letter at 9. A line too short to hold the
  // letter counts as alive.
  const size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() || (stat[end + 2] != 'Z' && stat[end + 2] != 'X');
}

// Caller holds the table's lock.
std::vector<vxplatform::ServiceRecord> readTable() {
  std::vector<vxplatform::ServiceRecord> table;
  for (const auto& fields : vxplatform::detail::readRecords(vxplatform::serviceTableFile())) {
    // Records with fewer than five fields are dropped, and the next write leaves them out of the
    // file; description and account may be absent.
    if (fields.size() < 5) continue;
    vxplatform::ServiceRecord r;
    r.name = vxplatform::utf8ToWide(fields[0]);
    r.serviceType = number(fields[1]);
    r.state = number(fields[2]);
    r.processId = number(fields[3]);
    r.controlsAccepted = number(fields[4]);
    if (fields.size() > 5) r.description = vxplatform::utf8ToWide(fields[5]);
    if (fields.size() > 6) r.account = vxplatform::utf8ToWide(fields[6]);
    // The correction is made in memory and reaches the file with the next write. A record that is
    // not stopped but has process id 0 also reads back as stopped.
    if (r.state != SERVICE_STOPPED && !processLives(r.processId)) {
      // Its process ended without saying so.
      r.state = SERVICE_STOPPED;
      r.processId = 0;
      r.controlsAccepted = 0;
    }
    table.push_back(r);
  }
  return table;
}

// False when the table could not be replaced (a full disk): the old table stays.
bool writeTable(const std::vector<vxplatform::ServiceRecord>& table) {
  std::vector<std::vector<std::string>> records;
  for (const auto& r : table) {
    // The order of the fields must match the indexes in readTable.
    records.push_back({vxplatform::wideToUtf8(r.name), std::to_string(r.serviceType), std::to_string(r.state),
                       std::to_string(r.processId), std::to_string(r.controlsAccepted),
                       vxplatform::wideToUtf8(r.description), vxplatform::wideToUtf8(r.account)});
  }
  return vxplatform::detail::writeRecords(vxplatform::serviceTableFile(), records);
}

// Copies the record out, as the lock ends with this call and the table may change right after; out
// is untouched when nothing matches.
bool findService(const std::wstring& name, vxplatform::ServiceRecord& out) {
  TableLock lock;
  for (const auto& r : readTable()) {
    if (sameName(r.name, name)) {
      out = r;
      return true;
    }
  }
  return false;
}

SC_HANDLE failed(DWORD code) {
  SetLastError(code);
  return nullptr;
}

BOOL failedBool(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The service behind a handle that holds SERVICE_QUERY_STATUS, or false with the error set.
bool queryable(SC_HANDLE service, vxplatform::ServiceRecord& record) {
  // The checks run in the order handle, rights, existence. A handle can outlive its service, which
  // is then reported as not existing. GENERIC_READ is stored as requested, not mapped to single
  // rights, so it has to be accepted here.
  const auto object = vxplatform::handleAs<ServiceObject>(service);
  if (!object) return failedBool(ERROR_INVALID_HANDLE);
  if (!(object->access & (SERVICE_QUERY_STATUS | GENERIC_READ))) return failedBool(ERROR_ACCESS_DENIED);
  if (!findService(object->name, record)) return failedBool(ERROR_SERVICE_DOES_NOT_EXIST);
  return true;
}

}  // namespace

namespace vxplatform {

std::string serviceTableFile() { return platformRoot() + "/Services"; }

bool setService(const ServiceRecord& service) {
  TableLock lock;
  auto table = readTable();
  bool replaced = false;
  // Every record of that name is overwritten in place; a new name goes to the end.
  for (auto& r : table) {
    if (sameName(r.name, service.name)) {
      r = service;
      replaced = true;
    }
  }
  if (!replaced) table.push_back(service);
  return writeTable(table);
}

bool removeService(const std::wstring& name) {
  TableLock lock;
  auto table = readTable();
  size_t before = table.size();
  for (auto it = table.begin(); it != table.end();) {
    it = sameName(it->name, name) ? table.erase(it) : it + 1;
  }
  // Nothing is written when no name matched, so false means either an unknown name or a failed
  // write.
  if (table.size() == before) return false;
  return writeTable(table);
}

bool changeService(const std::wstring& name, const std::function<void(ServiceRecord&)>& change) {
  TableLock lock;
  auto table = readTable();
  for (auto& r : table) {
    if (sameName(r.name, name)) {
      // The callback runs with the lock held, so no other holder can alter the table between the
      // read and the write. Only the first match is changed.
      change(r);
      return writeTable(table);
    }
  }
  return false;
}

std::vector<ServiceRecord> services() {
  TableLock lock;
  return readTable();
}

void setServiceCallerIsAdministrator(bool administrator) { g_administrator = administrator; }

bool serviceCallerIsAdministrator() { return g_administrator; }

}  // namespace vxplatform

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
  // Only the local machine is served, named by null or an empty string.
  if (machineName && *machineName) return failed(ERROR_ACCESS_DENIED);
  if (databaseName && *databaseName && !sameName(databaseName, SERVICES_ACTIVE_DATABASEW))
    return failed(ERROR_DATABASE_DOES_NOT_EXIST);
  if ((desiredAccess & ~kManagerPlainRights) && !vxplatform::serviceCallerIsAdministrator())
    return failed(ERROR_ACCESS_DENIED);
  SetLastError(ERROR_SUCCESS);
  return static_cast<SC_HANDLE>(vxplatform::registerHandle(std::make_unique<ManagerObject>(desiredAccess)));
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  const auto object = vxplatform::handleAs<ManagerObject>(manager);
  if (!object) return failed(ERROR_INVALID_HANDLE);
  if (!serviceName || !*serviceName) return failed(ERROR_INVALID_NAME);
  if (!(object->access & (SC_MANAGER_CONNECT | GENERIC_READ | GENERIC_EXECUTE))) return failed(ERROR_ACCESS_DENIED);
  vxplatform::ServiceRecord record;
  // Existence is tested before the rights, so a missing service is reported as such whatever
  // access was asked for.
  if (!findService(serviceName, record)) return failed(ERROR_SERVICE_DOES_NOT_EXIST);
  if ((desiredAccess & ~kServicePlainRights) && !vxplatform::serviceCallerIsAdministrator())
    return failed(ERROR_ACCESS_DENIED);
  SetLastError(ERROR_SUCCESS);
  // The handle keeps the name as the table spells it, not as the caller did.
  return static_cast<SC_HANDLE>(
      vxplatform::registerHandle(std::make_unique<ServiceObject>(record.name, desiredAccess)));
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  // Either kind of handle can be closed here; the second type is tried only when the first
  // releases nothing.
  if (!vxplatform::releaseHandleOf<ManagerObject>(handle) && !vxplatform::releaseHandleOf<ServiceObject>(handle))
    return failedBool(ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  if (!status) return failedBool(ERROR_INVALID_PARAMETER);
  vxplatform::ServiceRecord r;
  if (!queryable(service, r)) return FALSE;
  *status = SERVICE_STATUS{r.serviceType, r.state, r.controlsAccepted, 0, 0, 0, 0};
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded) {
  if (infoLevel != SC_STATUS_PROCESS_INFO) return failedBool(ERROR_INVALID_LEVEL);
  if (!bytesNeeded) return failedBool(ERROR_INVALID_PARAMETER);
  *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (!buffer || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) return failedBool(ERROR_INSUFFICIENT_BUFFER);
  vxplatform::ServiceRecord r;
  if (!queryable(service, r)) return FALSE;
  // A record stored as stopped may still carry a process id, which is reported as 0. The table
  // keeps no exit codes, checkpoint or wait hint, so these are 0 too.
  SERVICE_STATUS_PROCESS status{r.serviceType, r.state, r.controlsAccepted, 0, 0, 0, 0,
                                r.state == SERVICE_STOPPED ? 0u : r.processId, 0};
  // Copied bytewise, as the caller's buffer need not be aligned for the structure.
  std::memcpy(buffer, &status, sizeof(status));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
