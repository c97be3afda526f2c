// The utility module's methods on stored values, the play history, files, folders and the shell.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <string>
#include <vector>

#include "framework/base/Log.h"
#include "framework/network/UrlForLog.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/JsonFieldRule.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "framework/vexo/js2native/VXCefWidgetDelegate.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordEntry.h"
#include "vexo/js2native/FolderChooser.h"
#include "vexo/js2native/UtilOperationImp.h"
#include "win/windows.h"

namespace {

QString textParam(const QJsonValue& params, const char* name) {
  return params.toObject().value(QLatin1String(name)).toString();
}

// The path as Qt's file classes take it: '\' is a separator as well.
QString qtPath(QString path) { return path.replace(QLatin1Char('\\'), QLatin1Char('/')); }

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(qtPath(path)).isDir(); }

// Only web addresses are handed to the default browser.
bool isWebAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

void shellOpen(const wchar_t* verb, const QString& target) {
  const std::wstring file = target.toStdWString();
  ShellExecuteW(nullptr, verb, file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

void UtilOperationImp::getStorage(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate) {
  const QString value = VexoAppStorage::getInstance()->getValue(textParam(params, "key"), QString());
  replyKeyed(delegate, module, 200, value);
}

// The value is stored as the compact JSON text of the "data" object ("{}" for anything else).
void UtilOperationImp::setStorage(const QString&, const QJsonValue& params, VXCefWidgetDelegate*) {
  const QString key = textParam(params, "key");
  const QJsonObject data = params.toObject().value(QLatin1String("data")).toObject();
  if (key.isEmpty()) return;
  VexoAppStorage::getInstance()->setValue(key, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
}

void UtilOperationImp::playerRecord(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate) {
  const QString action = textParam(params, "action");
  VexoPlayerRecordEntry* records = VexoPlayerRecordEntry::getInstance();
  if (action == QLatin1String("getAll")) {
    replyKeyed(delegate, replyEvent(module, action), 200, records->getReconrd());
  } else if (action == QLatin1String("del")) {
    records->clearByVid(textParam(params, "vid").toInt(nullptr, 10));
  } else if (action == QLatin1String("delAll")) {
    records->clearAll();
  }
}

// Only a regular file of at most kReadFileLimit bytes is read: a device, a pipe or a huge file
// would stall the GUI thread. Anything else answers as an unreadable file does.
void UtilOperationImp::readFile(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate) {
  const QString path = textParam(params, "path");
  std::string bytes;
  const QFileInfo info(qtPath(path));
  if (!path.isEmpty() && info.exists()) {
    if (!info.isFile()) {
      LOG_ERROR("not a regular file: %s", path.toUtf8().constData());
    } else if (info.size() > kReadFileLimit) {
      LOG_ERROR("file too large (%lld bytes): %s", static_cast<long long>(info.size()), path.toUtf8().constData());
    } else if (!FileUtil::readFileToString(path.toStdWString(), bytes) ||
               static_cast<qint64>(bytes.size()) > kReadFileLimit) {
      bytes.clear();
    }
  }
  replyKeyed(delegate, module, 200, QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())));
}

// {"code": 200, "data": path} for an existing, readable file or folder; {"code": 0} otherwise.
void UtilOperationImp::access(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate) {
  const QString path = JsonFieldRule::textField(params.toObject(), QStringLiteral("path"));
  const QFileInfo info(qtPath(path));
  if (!path.isEmpty() && info.exists() && info.isReadable()) {
    replyKeyed(delegate, module, 200, path);
  } else if (delegate) {
    VXCefDelegateMgr::getInstance()->notifyH5(delegate->getKey(), module, QJsonObject{{QStringLiteral("code"), 0}},
                                              true);
  }
}

// The files of the folder, one level deep, in the order of the file search; folders and names
// beginning with "." are left out.
void UtilOperationImp::readDir(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate) {
  const QString path = textParam(params, "path");
  QJsonArray files;
  const std::wstring pattern = (path + QStringLiteral("//*.*")).toStdWString();
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const QString name = QString::fromWCharArray(data.cFileName);
      if (name.startsWith(QLatin1Char('.')) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      files.append(path + QStringLiteral("//") + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  replyKeyed(delegate, module, 200, files);
}

// The volume's whole free count (not the caller's quota) of the drive named by the path's first
// character.
void UtilOperationImp::getDiskFreeSpace(const QString& module, const QJsonValue& params,
                                        VXCefWidgetDelegate* delegate) {
  const QString path = textParam(params, "path");
  if (path.isEmpty()) return;
  const std::wstring root = (QString(path.at(0)) + QStringLiteral(":\\")).toStdWString();
  ULARGE_INTEGER totalFree;
  totalFree.QuadPart = 0;
  if (!GetDiskFreeSpaceExW(root.c_str(), nullptr, nullptr, &totalFree)) totalFree.QuadPart = 0;
  replyKeyed(delegate, module, 200, static_cast<qint64>(totalFree.QuadPart));
}

// %NAME% references take the environment's values; unknown ones stay as written. The result is
// as long as the expansion makes it.
void UtilOperationImp::getPath(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate) {
  const std::wstring path = textParam(params, "path").toStdWString();
  std::vector<wchar_t> buffer(MAX_PATH, L'\0');
  QString expanded;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD needed = ExpandEnvironmentStringsW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (needed == 0) break;
    if (needed <= buffer.size()) {
      expanded = QString::fromWCharArray(buffer.data());
      break;
    }
    buffer.assign(needed, L'\0');
  }
  replyKeyed(delegate, module, 200, expanded);
}

void UtilOperationImp::openFolder(const QString&, const QJsonValue& params, VXCefWidgetDelegate*) {
  const QString path = textParam(params, "path");
  if (path.isEmpty()) return;
  if (!isFolder(path)) {
    LOG_ERROR("not a folder: %s", path.toUtf8().constData());
    return;
  }
  shellOpen(L"explore", path);
}

// An empty or refused address is answered with false; an opened one is not answered.
void UtilOperationImp::openBrowser(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate) {
  const QString url = textParam(params, "url");
  if (url.isEmpty()) {
    replyKeyed(delegate, module, 200, false);
    return;
  }
  if (!isWebAddress(url)) {
    LOG_ERROR("not a web address: %s", UrlForLog::text(url).toUtf8().constData());
    replyKeyed(delegate, module, 200, false);
    return;
  }
  shellOpen(L"open", url);
}

// "openDirectory" asks for the folder chooser, "openFile" for an explorer window on the starting
// folder; the last of the two in "properties" decides. Always answers an array of one text.
void UtilOperationImp::showOpenDialog(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate) {
  const QString defaultPath = textParam(params, "defaultPath");
  const QString title = textParam(params, "title");
  bool chooseFolder = true;
  const QJsonValue properties = params.toObject().value(QLatin1String("properties"));
  if (properties.isArray()) {
    for (const QJsonValue& property : properties.toArray()) {
      const QString word = property.toString();
      if (word == QLatin1String("openDirectory")) {
        chooseFolder = true;
      } else if (word == QLatin1String("openFile")) {
        chooseFolder = false;
      }
    }
  }
  QString result = defaultPath;
  if (!chooseFolder) {
    if (isFolder(defaultPath)) {
      shellOpen(L"explore", defaultPath);
    } else {
      LOG_ERROR("not a folder: %s", defaultPath.toUtf8().constData());
    }
  } else if (QWidget* parent = delegate ? delegate->getContainerWidget() : nullptr) {
    // The dialog's loop runs the host meanwhile: the page may go, and another may take its key.
    const QString key = delegate->getKey();
    if (!FolderChooser::choose(parent, title, defaultPath, result)) {
      LOG_ERROR("folder chooser already open");
      result.clear();
    }
    if (!VXCefDelegateMgr::getInstance()->isRegistered(key, delegate)) {
      LOG_INFO("page gone while its folder chooser was open");
      return;
    }
  }
  replyKeyed(delegate, module, 200, QJsonArray{result});
}
