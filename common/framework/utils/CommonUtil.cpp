/*
 * Starts programs, reads and writes registry values as text, and rebuilds URLs from their parts.
 * The functions keep no state between calls and report failure through their result: false, an
 * empty text, or the URL as it was given. readAppReg and setAppReg belong together, as the read
 * tries the registry view of the write before the other one.
 */
#include "framework/utils/CommonUtil.h"

#include <QUrl>
#include <cwchar>
#include <string>
#include <vector>

#include "framework/base/Log.h"
#include "framework/network/UrlForLog.h"
#include "framework/utils/KRegister.h"
#include "framework/utils/ProcessUtil.h"
#include "vxplatform/text.h"
#include "win/windows.h"

namespace {

// A null text becomes an empty one, so the result can go straight into a log line.
std::string utf8(const wchar_t* text) { return text ? vxplatform::wideToUtf8(text) : std::string(); }

}  // namespace

CommonUtil& CommonUtil::operator=(const CommonUtil&) { return *this; }

// Returns true once the process has started, even if it is then ended for overrunning waitMs. A
// waitMs of 0 means no waiting, and kill then has no effect.
bool CommonUtil::runApp(const wchar_t* path, const wchar_t* args, DWORD waitMs, int show, int kill) {
  const wchar_t* program = path ? path : L"";
  const wchar_t* arguments = args ? args : L"";
  // The path is the program's name on the command line: a quote inside it would let its tail become arguments.
  std::wstring programLine;
  if (!ProcessUtil::buildCommandLine(program, {}, programLine)) {
    // No system call has failed at this point, so the code is set by hand for the log line and the
    // caller.
    SetLastError(ERROR_INVALID_NAME);
    LOG_INFO("KFunction::RunApp CreateProcessW error:%d, wait:%d, show:%d, path:%s, cmd:%s",
             static_cast<int>(GetLastError()), static_cast<int>(waitMs), show, utf8(program).c_str(),
             UrlForLog::text(QString::fromStdString(utf8(arguments))).toUtf8().constData());
    return false;
  }
  CStringT<wchar_t> commandLine;
  // Only the program name is quoted by buildCommandLine; arguments go in as given, so the caller
  // must already have quoted any that contain spaces.
  commandLine.Format(L"%ls %ls", programLine.c_str(), arguments);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show ? SW_SHOWDEFAULT : SW_HIDE;
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into the command line, hence a buffer of our own and not a constant
  // text. With no application name given, it takes the program from the first token.
  if (!CreateProcessW(nullptr, commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    LOG_INFO("KFunction::RunApp CreateProcessW error:%d, wait:%d, show:%d, path:%s, cmd:%s",
             static_cast<int>(GetLastError()), static_cast<int>(waitMs), show, utf8(program).c_str(),
             UrlForLog::text(QString::fromStdString(utf8(arguments))).toUtf8().constData());
    return false;
  }
  if (waitMs != 0) {
    if (WaitForSingleObject(info.hThread, waitMs) != WAIT_OBJECT_0 && kill) TerminateProcess(info.hProcess, 0);
  }
  // Closing the handles does not end the process; it only stops them leaking here.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

CStringT<wchar_t> CommonUtil::readAppReg(CStringT<wchar_t> name, CStringT<wchar_t> keyPath, HKEY root) {
  // The view that setAppReg writes comes first, so a value written is the value read back.
  const REGSAM first = KRegister::IsWow64() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  const REGSAM views[] = {first, first == KEY_WOW64_32KEY ? static_cast<REGSAM>(KEY_WOW64_64KEY)
                                                           : static_cast<REGSAM>(KEY_WOW64_32KEY)};
  for (REGSAM view : views) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ | view, &key) != ERROR_SUCCESS) continue;
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call reports only type and size, which decide how the value is read
    // below.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      RegCloseKey(key);
      continue;
    }
    CStringT<wchar_t> result;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      // Twice the size, zeroed: a text stored without its terminator still ends.
      std::vector<wchar_t> buffer(2 * (size / sizeof(wchar_t)) + 1, L'\0');
      // The last element is held back as terminator. With a 2-byte wchar_t, a stored size of 4
      // gives 5 elements, of which 8 bytes are offered to the call.
      DWORD bytes = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
      if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &bytes) !=
          ERROR_SUCCESS) {
        LOG_ERROR("readAppReg : ERROR : %d", static_cast<int>(GetLastError()));
      } else {
        result = buffer.data();
      }
    } else if (type == REG_DWORD || type == REG_QWORD) {
      // Numbers are given as their decimal text.
      unsigned long long number = 0;
      DWORD bytes = sizeof(number);
      if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&number), &bytes) != ERROR_SUCCESS) {
        LOG_ERROR("readAppReg : ERROR : %d", static_cast<int>(GetLastError()));
      } else {
        // A DWORD is read as unsigned: 0xFFFFFFFF gives "4294967295", not "-1".
        if (type == REG_DWORD) number &= 0xFFFFFFFFull;
        result = CStringT<wchar_t>(std::to_wstring(number));
      }
    } else {
      // Any other type is no text: as if the value were missing.
      RegCloseKey(key);
      continue;
    }
    RegCloseKey(key);
    return result;
  }
  return CStringT<wchar_t>();
}

bool CommonUtil::setAppReg(CStringT<wchar_t> name, CStringT<wchar_t> value, const wchar_t* keyPath, HKEY root) {
  KRegister reg;
  if (!reg.Open3(root, keyPath, 1)) return false;
  const bool written = reg.Write(name, value.GetString()) != FALSE;
  reg.Close();
  return written;
}

// Port, user info, path and query are dropped. Text without a scheme, such as a bare host name,
// comes back unchanged.
QString CommonUtil::extractSchemeAndHost(const QString& url) {
  const QUrl parsed(url, QUrl::TolerantMode);
  if (parsed.isValid() && !parsed.scheme().isEmpty())
    return QStringLiteral("%1://%2").arg(parsed.scheme(), parsed.host(QUrl::FullyDecoded));
  return url;
}

// Moves url to the server of base: scheme, host and user info come from base, while path, query
// and fragment stay those of url. The path and query of base are ignored.
QString CommonUtil::replaceUrlComponents(const QString& url, const QString& base) {
  const QUrl source(url, QUrl::TolerantMode);
  const QUrl target(base, QUrl::TolerantMode);
  // An empty QUrl is not valid either, so an empty base leaves url as it is.
  if (!source.isValid() || !target.isValid()) return url;
  QUrl result;
  result.setScheme(target.scheme());
  result.setHost(target.host(QUrl::FullyDecoded), QUrl::DecodedMode);
  result.setUserInfo(target.userInfo());
  // The URL keeps its port; the base's port serves when the URL names none.
  if (source.port() > 0) {
    result.setPort(source.port());
  } else if (target.port() > 0) {
    result.setPort(target.port());
  }
  // Decoded text must be set in DecodedMode: "%2541" decodes to the literal "%41", which a
  // tolerant set would take for an escaped "A".
  result.setPath(source.path(QUrl::FullyDecoded), QUrl::DecodedMode);
  result.setQuery(source.query());
  result.setFragment(source.fragment());
  return result.toString();
}
