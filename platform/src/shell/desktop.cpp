// The desktop stand-ins: system parameters, the Active Desktop's wallpaper and shell change
// notifications, each recorded in a file of records below the platform root.

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/com_internal.h"
#include "core/posix_file.h"
#include "files/fileinternal.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/desktop.h"
#include "vxplatform/text.h"
#include "win/comobject.h"
#include "win/error.h"
#include "win/shlobj.h"
#include "win/user.h"

const CLSID CLSID_ActiveDesktop = {0x75048700, 0xEF1F, 0x11D0, {0x98, 0x88, 0x00, 0x60, 0x97, 0xDE, 0xAC, 0xF9}};
const IID IID_IActiveDesktop = {0xF490EB00, 0x1240, 0x11D1, {0x98, 0x88, 0x00, 0x60, 0x97, 0xDE, 0xAC, 0xF9}};

namespace {

using vxplatform::detail::FileLock;
using vxplatform::detail::readRecords;
using vxplatform::detail::writeRecords;

// The limit for each record file, applied whenever a record is added.
constexpr size_t kKeptRecords = 256;

const char kSystemParameters[] = "SystemParameters";
const char kActiveDesktop[] = "ActiveDesktop";
const char kShellNotifications[] = "ShellChangeNotifications";

// The root is asked for on each call, so a change of root takes effect at once.
std::string recordFile(const char* name) { return vxplatform::platformRoot() + "/" + name; }

// Text without leading digits gives 0, so a damaged field doesn't stop a record from being read.
unsigned long number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }

// Appends one record, dropping the oldest beyond the kept number.
bool addRecord(const char* name, const std::vector<std::string>& record) {
  const std::string file = recordFile(name);
  // The lock spans reading, appending and writing. Without it, two writers could start from the
  // same list and one record would be lost.
  FileLock lock(file + vxplatform::detail::kLockFileSuffix);
  if (!lock.locked()) return false;
  auto records = readRecords(file);
  records.push_back(record);
  // With 257 records, end() - 256 points at the second one, so just the oldest is erased.
  if (records.size() > kKeptRecords) records.erase(records.begin(), records.end() - kKeptRecords);
  return writeRecords(file, records);
}

// Returns a copy read under the same lock that addRecord takes; the lock is released before the
// caller looks at the records.
std::vector<std::vector<std::string>> records(const char* name) {
  const std::string file = recordFile(name);
  FileLock lock(file + vxplatform::detail::kLockFileSuffix);
  return readRecords(file);
}

// The setters only store into the object; ApplyChanges is what records anything. Applying without
// a setter call records an empty wallpaper and the centred style.
class ActiveDesktop final : public vxplatform::ComObject<IActiveDesktop> {
 public:
  HRESULT STDMETHODCALLTYPE ApplyChanges(DWORD flags) override {
    // The field order (wallpaper, style, flags) is the one activeDesktopChanges reads back. The
    // settings are kept afterwards, so a second call records them again.
    const bool saved = addRecord(kActiveDesktop, {vxplatform::wideToUtf8(wallpaper_), std::to_string(style_),
                                                  std::to_string(flags)});
    return saved ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE SetWallpaper(LPCWSTR wallpaper, DWORD) override {
    if (!wallpaper) return E_INVALIDARG;
    wallpaper_ = wallpaper;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetWallpaperOptions(LPCWALLPAPEROPT options, DWORD) override {
    // The size must match exactly, and it is checked before dwStyle is read. A rejected call
    // leaves the earlier style in place.
    if (!options || options->dwSize != sizeof(WALLPAPEROPT) || options->dwStyle > WPSTYLE_SPAN) return E_INVALIDARG;
    style_ = options->dwStyle;
    return S_OK;
  }

 private:
  // Private, so outside code can't delete the object directly or create one on the stack;
  // destruction goes through the base class's virtual destructor.
  ~ActiveDesktop() override = default;

  std::wstring wallpaper_;
  DWORD style_ = WPSTYLE_CENTER;
};

}  // namespace

namespace vxplatform {

HRESULT createActiveDesktop(REFIID iid, void** object) { return createComObject<ActiveDesktop>(iid, object); }

std::vector<SystemParametersCall> systemParametersCalls() {
  std::vector<SystemParametersCall> calls;
  for (const auto& fields : records(kSystemParameters)) {
    // Records with too few fields are skipped, which keeps the indexing below in range. The order
    // is the one SystemParametersInfoW writes: action, uiParam, text, winIni.
    if (fields.size() < 4) continue;
    calls.push_back({static_cast<UINT>(number(fields[0])), static_cast<UINT>(number(fields[1])),
                     utf8ToWide(fields[2]), static_cast<UINT>(number(fields[3]))});
  }
  return calls;
}

std::vector<ActiveDesktopChange> activeDesktopChanges() {
  std::vector<ActiveDesktopChange> changes;
  for (const auto& fields : records(kActiveDesktop)) {
    if (fields.size() < 3) continue;
    changes.push_back({utf8ToWide(fields[0]), static_cast<DWORD>(number(fields[1])), static_cast<DWORD>(number(fields[2]))});
  }
  return changes;
}

std::vector<ShellChangeNotification> shellChangeNotifications() {
  std::vector<ShellChangeNotification> notifications;
  for (const auto& fields : records(kShellNotifications)) {
    if (fields.size() < 2) continue;
    // The event id is a signed LONG, hence strtol here and number() for the unsigned flags.
    notifications.push_back({static_cast<LONG>(std::strtol(fields[0].c_str(), nullptr, 10)),
                             static_cast<UINT>(number(fields[1]))});
  }
  return notifications;
}

void clearDesktopRecords() {
  for (const char* name : {kSystemParameters, kActiveDesktop, kShellNotifications}) {
    const std::string file = recordFile(name);
    // Each file is emptied under its own lock, so the three are not cleared as one step and a
    // record may be added to one in between.
    FileLock lock(file + detail::kLockFileSuffix);
    writeRecords(file, {});
  }
}

}  // namespace vxplatform

// Accepts two actions and only records them; no setting is changed. Any other action fails before
// a record is written.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  std::string text;
  switch (action) {
    case SPI_SETSCREENSAVETIMEOUT:
      break;
    case SPI_SETDESKWALLPAPER:
      // pvParam is read as a wide string for this action only. A null pointer is recorded as empty
      // text.
      if (pvParam) text = vxplatform::wideToUtf8(static_cast<const wchar_t*>(pvParam));
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (!addRecord(kSystemParameters, {std::to_string(action), std::to_string(uiParam), text, std::to_string(winIni)})) {
    SetLastError(vxplatform::errorFromErrno(errno));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID, LPCVOID) {
  // The function returns nothing, so a failed write goes unnoticed by the caller. The two item
  // pointers are not recorded.
  addRecord(kShellNotifications, {std::to_string(eventId), std::to_string(flags)});
}
