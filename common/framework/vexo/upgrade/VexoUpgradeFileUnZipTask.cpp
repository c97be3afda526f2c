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
#include "framework/md5/MD5.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/JsonUtil.h"
#include "framework/utils/ProcessUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "vxplatform/process_life.h"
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

// The path with its links resolved as far as it exists; the rest is appended as given (cleaned). Empty when the
// path is not absolute.
QString resolvedPath(const QString& path) {
  const QString clean = QDir::cleanPath(QString(path).replace('\\', '/'));
  if (!QDir::isAbsolutePath(clean)) return QString();
  QString existing = clean;
  QString rest;
  while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
    const int cut = existing.lastIndexOf('/');
    if (cut <= 0) return QString();
    rest = existing.mid(cut) + rest;
    existing = existing.left(cut);
  }
  const QString canonical = QFileInfo(existing).canonicalFilePath();
  return canonical.isEmpty() ? QString() : canonical + rest;
}

// True when the path lies below the client's download folder (links resolved), never the folder itself.
bool belowDownloadFolder(const QString& path) {
  QString dataFolder;
  VexoAppUtil::getAppDataPath(dataFolder);
  if (dataFolder.isEmpty() || path.isEmpty()) return false;
  const QString root = QFileInfo(withSlash(dataFolder) + "download").canonicalFilePath();
  const QString resolved = resolvedPath(path);
  return !root.isEmpty() && !resolved.isEmpty() && resolved.startsWith(root + '/') && resolved.size() > root.size() + 1;
}

QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// A folder that an unpack of the package with that MD5 finished: the tool's two files and the mark written last.
bool finishedUnpack(const QString& folder, const QString& packageMd5) {
  return !packageMd5.isEmpty() && QFileInfo(folder).isDir() && QFileInfo(folder + "/packet.xml").exists() &&
         QFileInfo(folder + "/res/upgradeConfig.json").exists() &&
         readText(folder + '/' + VexoUpgradeFileUnZipTask::kUnpackedMark).compare(packageMd5, Qt::CaseInsensitive) == 0;
}

QString installRecordPath() {
  QString folder;
  if (!VexoAppUtil::getDatDir(folder)) return QString();
  return withSlash(folder) + VexoUpgradeFileUnZipTask::kInstallRecord;
}

}  // namespace

VexoUpgradeFileUnZipTask::VexoUpgradeFileUnZipTask() : QObject(nullptr) {}

VexoUpgradeFileUnZipTask::~VexoUpgradeFileUnZipTask() = default;

int VexoUpgradeFileUnZipTask::runTool(const QString& packagePath, const QString& releaseFolder) {
  // Each path is one argument, whatever it holds.
  std::wstring command;
  if (!ProcessUtil::buildCommandLine(L"vexoTools" VX_EXE_SUFFIX,
                                     {L"-e", (QStringLiteral("--ip=") + packagePath).toStdWString(),
                                      (QStringLiteral("--op=") + releaseFolder).toStdWString()},
                                     command)) {
    LOG_ERROR("vexoTools command line refused");
    return 0;
  }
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
  // A stop of this program stops the tool too, which removes what it had not finished.
  const int held = vxplatform::holdChildProcess(static_cast<pid_t>(info.dwProcessId));
  if (WaitForSingleObject(info.hProcess, static_cast<DWORD>(m_toolWaitMs)) != WAIT_OBJECT_0) {
    LOG_ERROR("vexoTools did not end within %lu ms, killed", m_toolWaitMs);
    TerminateProcess(info.hProcess, 0);
    WaitForSingleObject(info.hProcess, INFINITE);
  } else if (!GetExitCodeProcess(info.hProcess, &exitCode)) {
    exitCode = 0;
  }
  vxplatform::releaseChildProcess(held);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return static_cast<int>(exitCode);
}

void VexoUpgradeFileUnZipTask::exec(const QString& packagePath, const QString& releaseFolder) {
  LOG_INFO("------------------------start exec------------------------");
  // Only a package of the client's own download folder is unpacked, and only into that folder.
  if (!belowDownloadFolder(packagePath) || !belowDownloadFolder(releaseFolder)) {
    LOG_ERROR("package refused, not below the download folder: path = %s, release = %s",
              packagePath.toUtf8().constData(), releaseFolder.toUtf8().constData());
    raise(false, QJsonObject());
    return;
  }
  const QString folder = releaseFolder;
  // Whatever the offer says (it may carry no MD5), the folder is taken only as what this package unpacked to.
  const QString packageMd5 = MD5::calcFileMd5(packagePath);
  if (!finishedUnpack(folder, packageMd5)) {
    const QFileInfo before(folder);
    const bool madeHere = !before.exists() && !before.isSymLink();
    // An earlier unpack's mark goes first: the folder counts as unpacked again only once this one has finished.
    QFile::remove(folder + '/' + kUnpackedMark);
    LOG_INFO("start extract zip, path = %s", packagePath.toUtf8().constData());
    const int code = runTool(packagePath, folder);
    LOG_INFO("end extract zip, code = %d", code);
    const bool marked = code >= 1 && !packageMd5.isEmpty() &&
                        FileUtil::saveFileAtomic(folder + '/' + kUnpackedMark, packageMd5.toUtf8());
    if (!marked) {
      // A half-extracted folder must never pass the unpacked test later; a folder that was there before this
      // unpack is not ours to remove.
      if (code >= 1) LOG_ERROR("unpack of %s could not be marked finished", packagePath.toUtf8().constData());
      const QFileInfo after(folder);
      if (madeHere && after.isDir() && !after.isSymLink()) FileUtil::deleteFolder(folder);
      raise(false, QJsonObject());
      return;
    }
  }
  install(folder, packageMd5);
}

void VexoUpgradeFileUnZipTask::install(const QString& folder, const QString& packageMd5) {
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
  // The copy is recorded before it begins and the record goes only once it has succeeded: a copy cut short (a
  // kill) or failed is completed later from this folder.
  const QString record = installRecordPath();
  const QJsonObject entry{{"release", folder}, {"md5", packageMd5}};
  if (record.isEmpty() || !FileUtil::saveFileAtomic(record, QJsonDocument(entry).toJson(QJsonDocument::Compact))) {
    LOG_ERROR("install record %s could not be written", record.toUtf8().constData());
    raise(false, config);
    return;
  }
  const bool copied = hotUpdateCopy(folder + "/res/", dataFolder);
  if (copied && !QFile::remove(record)) LOG_ERROR("install record %s could not be removed", record.toUtf8().constData());
  raise(copied, config);
}

bool VexoUpgradeFileUnZipTask::resumeInstall() {
  const QString record = installRecordPath();
  if (record.isEmpty() || !QFileInfo::exists(record)) return false;
  QFile file(record);
  const QJsonObject entry =
      file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.read(64 * 1024)).object() : QJsonObject();
  file.close();
  const QString folder = entry.value("release").toString();
  const QString packageMd5 = entry.value("md5").toString();
  if (!belowDownloadFolder(folder) || !finishedUnpack(folder, packageMd5)) {
    LOG_ERROR("recorded install of %s cannot be completed, record dropped", folder.toUtf8().constData());
    QFile::remove(record);
    return false;
  }
  LOG_INFO("complete recorded install from %s", folder.toUtf8().constData());
  install(folder, packageMd5);
  return true;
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
    bool copied = true;
    if (isFile) {
      if (!QFileInfo::exists(to)) copied = FileUtil::copyFileOver(from, to);
    } else {
      copied = FileUtil::copyDirTo(from, to, true);
    }
    // A folder copy that failed part-way (a full disk, an entry that cannot be replaced) is a failure too.
    const bool present = copied && QFileInfo::exists(to);
    LOG_INFO("COPY %s %s->%s SUC = %d", isFile ? "文件" : "文件夹", from.toUtf8().constData(), to.toUtf8().constData(), present ? 1 : 0);
    if (!present) return false;
  }
  LOG_INFO("UPDATE COPY SUCCESS!");
  return true;
}
