#include "framework/vexo/upgrade/VexoUpgradeFileUnZipTask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "atl/cstringt.h"
#include "framework/base/CommonDefine.h"
#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/JsonUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "win/windows.h"

namespace {

void raise(bool ok, const QJsonObject& config) {
  GlobalObserver::getInstance()->notify(Evt_UnzipComplete, true, Q_ARG(bool, ok), Q_ARG(QJsonObject, config));
}

// True when the path is a link or a folder whose tree holds one.
bool holdsLink(const QString& path) {
  QFileInfo info(path);
  if (info.isSymLink()) return true;
  if (!info.isDir()) return false;
  QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (it.fileInfo().isSymLink()) return true;
  }
  return false;
}

QString withSlash(const QString& path) {
  return path.endsWith('/') || path.endsWith('\\') ? path : path + '/';
}

}  // namespace

VexoUpgradeFileUnZipTask::VexoUpgradeFileUnZipTask() : QObject(nullptr) {}

VexoUpgradeFileUnZipTask::~VexoUpgradeFileUnZipTask() = default;

int VexoUpgradeFileUnZipTask::runTool(const QString& packagePath, const QString& releaseFolder) {
  const QString commandText = QStringLiteral("\"vexoTools" VX_EXE_SUFFIX "\" -e \"--ip=%1\" \"--op=%2\"")
                                  .arg(packagePath, releaseFolder);
  std::wstring command = commandText.toStdWString();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    LOG_ERROR("vexoTools could not be started, error = %d", static_cast<int>(GetLastError()));
    return 0;
  }
  DWORD exitCode = 0;
  if (WaitForSingleObject(info.hProcess, static_cast<DWORD>(m_toolWaitMs)) != WAIT_OBJECT_0) {
    LOG_ERROR("vexoTools did not end within %lu ms, killed", m_toolWaitMs);
    TerminateProcess(info.hProcess, 0);
    WaitForSingleObject(info.hProcess, INFINITE);
  } else if (!GetExitCodeProcess(info.hProcess, &exitCode)) {
    exitCode = 0;
  }
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return static_cast<int>(exitCode);
}

void VexoUpgradeFileUnZipTask::exec(const QString& packagePath, const QString& releaseFolder) {
  LOG_INFO("------------------------start exec------------------------");
  const QString folder = releaseFolder;
  const bool unpacked = QFileInfo(folder).isDir() && QFileInfo(folder + "/packet.xml").exists() &&
                        QFileInfo(folder + "/res/upgradeConfig.json").exists();
  if (!unpacked) {
    LOG_INFO("start extract zip, path = %s", packagePath.toUtf8().constData());
    const int code = runTool(packagePath, folder);
    LOG_INFO("end extract zip, code = %d", code);
    if (code < 1) {
      // A half-extracted folder must never pass the unpacked test later.
      if (QFileInfo(folder).isDir()) FileUtil::deleteFolder(folder);
      raise(false, QJsonObject());
      return;
    }
  }

  const QString configPath = folder + "/res/" + "upgradeConfig.json";
  if (!QFileInfo(configPath).isFile()) {
    LOG_ERROR("updateConfig NOT FOUND!");
    raise(false, QJsonObject());
    return;
  }
  QFile file(configPath);
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  QJsonObject config = QJsonDocument::fromJson(bytes).object();
  int updateType = 0;
  JsonUtil::readInt(config, "updateType", updateType);
  QString version;
  JsonUtil::readText(config, "version", version);
  if (!config.contains("version")) config.insert("version", QJsonValue::Null);

  if (updateType != 4) {
    LOG_ERROR("updateType=%d,目前不支持！", updateType);
    raise(false, QJsonObject());
    return;
  }
  QString dataFolder;
  VexoAppUtil::getAppDataPath(dataFolder);
  raise(hotUpdateCopy(folder + "/res/", dataFolder), config);
}

bool VexoUpgradeFileUnZipTask::hotUpdateCopy(QString source, QString target) {
  LOG_INFO("START HOT UPDATE");
  if (source.isEmpty() || target.isEmpty() || !QFileInfo(source).isDir() || !QFileInfo(target).isDir()) {
    LOG_ERROR("srcPath or dstDirPath NOT EXIST!");
    return false;
  }
  source = withSlash(source);
  target = withSlash(target);

  QFile configFile(source + "upgradeConfig.json");
  QByteArray configText;
  if (configFile.open(QIODevice::ReadOnly)) configText = configFile.readAll();
  if (configText.isEmpty()) {
    LOG_ERROR("config read FAIL!");
    return false;
  }
  LOG_INFO("CONFIG PATH : %s", configText.constData());
  QString version;
  JsonUtil::readText(QJsonDocument::fromJson(configText).object(), "version", version);

  // A link would carry the copy out of the release folder or the data folder.
  if (holdsLink(source)) {
    LOG_ERROR("%s holds a link, refused", source.toUtf8().constData());
    return false;
  }

  const QFileInfoList entries = QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
  for (const QFileInfo& entry : entries) {
    const QString from = entry.absoluteFilePath();
    const QString to = target + entry.fileName();
    if (!QFileInfo::exists(from)) {
      LOG_ERROR("%s 不存在，忽略", from.toUtf8().constData());
      continue;
    }
    if (holdsLink(to)) {
      LOG_ERROR("%s holds a link, refused", to.toUtf8().constData());
      return false;
    }
    const bool isFile = !entry.isDir();
    if (isFile) {
      if (!QFileInfo::exists(to)) QFile::copy(from, to);
    } else {
      FileUtil::copyDirTo(from, to, true);
    }
    const bool present = QFileInfo::exists(to);
    LOG_INFO("COPY %s %s->%s SUC = %d", isFile ? "文件" : "文件夹", from.toUtf8().constData(), to.toUtf8().constData(), present ? 1 : 0);
    if (!present) return false;
  }
  LOG_INFO("UPDATE COPY SUCCESS!");
  return true;
}
