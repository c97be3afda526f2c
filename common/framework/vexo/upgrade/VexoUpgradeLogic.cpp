/*
 * Asks the update server for an offer, downloads the offered package and starts its installation.
 * requestUpgradeInfo leads through onCheckFinished to downloadUpgradeFile, whose result ends in
 * handleDownloadComplete. Type 4 is then unpacked and copied by the unzip task at once, while
 * types 1 to 3 wait until execUpgrade is called. The current offer is the shared record
 * m_upgradeData; a running download holds on to the record it began with, so a newer check can
 * replace the current one meanwhile. upgrade.dat is kept apart from this path, by initDataByRemote
 * and readLocalUpgradeInfo.
 */
#include "framework/vexo/upgrade/VexoUpgradeLogic.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <mutex>

#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"
#include "framework/base/MThreadManager.h"
#include "framework/base/ProcessEnd.h"
#include "framework/md5/MD5.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/base/CommonDefine.h"
#include "framework/network/UrlForLog.h"
#include "vxplatform/process_life.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/ProcessUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/service/VexoServiceProxy.h"
#include "framework/vexo/upgrade/VexoUpgradeFileUnZipTask.h"
#include "win/windows.h"

namespace {

const char kCheckPath[] = "/pc/update";
const char kUpgradeInfoFile[] = "upgrade.dat";
// Seconds, so a package download gets eight minutes.
const int kDownloadTimeoutSec = 480;

// One query value, percent-encoded.
QString queryValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// upgrade.dat is written by pool tasks, which may run side by side: the one queued last decides the file.
std::mutex g_upgradeInfoMutex;
std::atomic<quint64> g_upgradeInfoGeneration{0};

// Empty when the dat folder is not available; the writing task then does nothing and
// readLocalUpgradeInfo returns an empty text.
QString upgradeInfoPath() {
  QString folder;
  if (!VexoAppUtil::getDatDir(folder)) return QString();
  return folder + kUpgradeInfoFile;
}

}  // namespace

VexoUpgradeLogic* VexoUpgradeLogic::getInstance() {
  static VexoUpgradeLogic instance;
  // The progress timer stops while its thread's event dispatcher exists.
  static vxprocess::SingletonEnd end([]() {
    if (instance.m_progressTimer) instance.m_progressTimer->stop();
  });
  return &instance;
}

VexoUpgradeLogic::VexoUpgradeLogic()
    : QObject(nullptr), m_upgradeData(new VxUpgradeData), m_unzipTask(new VexoUpgradeFileUnZipTask) {
  // The handler is bound by its name as text, so a new name or other arguments than (bool,
  // QJsonObject) must be matched here and where Evt_UnzipComplete is raised; the compiler does not
  // check it.
  GlobalObserver::getInstance()->registerListenner(Evt_UnzipComplete, this, "handleUnzipComplete");
}

VexoUpgradeLogic::~VexoUpgradeLogic() {
  LOG_INFO("VexoUpgradeLogic dealloc");
  GlobalObserver::getInstance()->removeListenner(Evt_UnzipComplete, this);
  if (NetworkMgr::isInstantiated()) {
    // The handlers are bound to this object as well, so neither result can reach it any more.
    if (m_checkRequestId != 0) NetworkMgr::getInstance()->stopRequest(m_checkRequestId);
    for (const RunningDownload& download : qAsConst(m_downloads)) NetworkMgr::getInstance()->stopRequest(download.requestId);
  }
}

void VexoUpgradeLogic::requestUpgradeInfo() {
  // A hot update whose copy was cut short or failed is completed from the disk before anything new is asked.
  m_unzipTask->resumeInstall();
  LOG_INFO("start req");
  CStringT<wchar_t> appVersion;
  CStringT<wchar_t> resVersion;
  VexoAppUtil::getVexoAppVer(appVersion, resVersion);
  // All four values go in with one arg call, which replaces the markers in a single pass. With
  // chained calls a channel "a/b", encoded as "a%2Fb", would offer its "%2" as the marker for the
  // next value.
  const QString text = QString("%1?platform=win32&source=%2&appVersion=%3&webVersion=%4")
                           .arg(VexoAppIniCfg::getInstance()->getUpgradeHost() + kCheckPath,
                                queryValue(StringUtil::cs2qs(VexoAppUtil::getVexoChannelId())),
                                queryValue(StringUtil::cs2qs(appVersion)), queryValue(StringUtil::cs2qs(resVersion)));
  RequestTask task;
  task.url = QUrl(text);
  task.nType = Get;
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
  m_checkRequestId = task.uiRequestId;
  if (!reply) return;
  // The old record is replaced only once the request has been accepted, so a check that cannot
  // start leaves the last offer in place. It must happen before the answer arrives, because
  // onCheckFinished parses into the current record.
  resetUpgradeInfo();
  connect(reply, &NetworkReply::requestFinished, this, &VexoUpgradeLogic::onCheckFinished);
}

void VexoUpgradeLogic::onCheckFinished(const RequestTask& result) {
  if (result.uiBatchId != 0) return;
  if (!result.bSuccess) {
    LOG_ERROR("request failed, error = %d", result.httpStatusCode);
    handleUpgradeReqComplete(false);
    return;
  }
  LOG_INFO("request  onSuccess : %s", UrlForLog::answer(result.baContent).constData());
  QString answer = QString::fromUtf8(result.baContent);
  handleUpgradeReqComplete(VxUpgradeData::parse(answer, m_upgradeData.data()));
}

// Listeners hear of the check's result before the download begins. With a matching package already
// on disk, downloadComplete, and for type 4 the whole unpack, follow within this same call.
void VexoUpgradeLogic::handleUpgradeReqComplete(bool res) {
  LOG_INFO("upgrade complete, res = %d", res ? 1 : 0);
  emit upgradeReqComplete(res);
  if (res) {
    downloadUpgradeFile();
  } else {
    LOG_ERROR("upgrade req failed, return");
  }
}

// Derives the package's place from the current offer and creates its folder. False means there is
// no usable URL, data folder or file name, and downloadUpgradeFile then reports a failed download.
bool VexoUpgradeLogic::getDownloadFileInfo(QString& folder, QString& fileName) {
  const QString url = m_upgradeData->url;
  if (url.isEmpty()) {
    LOG_ERROR("url is empty");
    return false;
  }
  QString dataFolder;
  VexoAppUtil::getAppDataPath(dataFolder);
  if (dataFolder.isEmpty()) {
    LOG_ERROR("ExecutePath is empty");
    return false;
  }
  QString version = m_upgradeData->version;
  // Version 3.1.20 gives the folder download/3_1_20/. Since every dot is replaced, a ".." in the
  // version becomes "__" and is no step to a parent folder.
  version.replace('.', '_').replace('\\', '/');
  folder = dataFolder + "download/" + version + "/";
  FileUtil::createDir(folder);
  // Takes what follows the last separator of either kind. Without a separator both searches give
  // -1, so the name starts at 0 and is the whole URL; a URL ending in a separator gives an empty
  // name and the method fails.
  fileName = url.mid(qMax(url.lastIndexOf('/'), url.lastIndexOf('\\')) + 1);
  // "." and ".." name the download folder itself or its parent, never a package.
  if (fileName == QLatin1String(".") || fileName == QLatin1String("..")) fileName.clear();
  return !fileName.isEmpty();
}

// The release folder lies beside the package, as in download/3_1_20/release, so versions do not
// share one. An empty path stays empty, which the unzip task refuses.
QString VexoUpgradeLogic::getReleaseFilePath(const QString& packagePath) {
  if (packagePath.isEmpty()) return QString();
  return QFileInfo(packagePath).absolutePath() + "/release";
}

bool VexoUpgradeLogic::upgradeFileIsExists(const QString& packagePath) {
  return packageMatches(packagePath, m_upgradeData->md5);
}

// Without an MD5 to compare, the presence of the file decides. A file whose MD5 cannot be
// calculated counts as a mismatch when one is given.
bool VexoUpgradeLogic::packageMatches(const QString& packagePath, const QString& md5) {
  if (!QFileInfo(packagePath).isFile()) {
    LOG_INFO("file is not exist");
    return false;
  }
  if (md5.isEmpty()) return true;
  const QString fileMd5 = MD5::calcFileMd5(packagePath);
  const bool match = !fileMd5.isEmpty() && fileMd5.compare(md5, Qt::CaseInsensitive) == 0;
  LOG_INFO("md5 is match ? %s, configMd5 = %s, fileMd5 = %s", match ? "Yes" : "No", md5.toUtf8().constData(),
           fileMd5.toUtf8().constData());
  return match;
}

void VexoUpgradeLogic::downloadUpgradeFile() {
  LOG_INFO("start download");
  QString folder;
  QString fileName;
  if (!getDownloadFileInfo(folder, fileName)) {
    LOG_INFO("file download complete, res = %d", 0);
    emit downloadComplete(false);
    return;
  }
  const QString packagePath = folder + fileName;
  // The file of a running download is not finished yet: this record takes that download's result.
  auto running = m_downloads.find(packagePath);
  if (running != m_downloads.end()) {
    LOG_INFO("download already running, path = %s", packagePath.toUtf8().constData());
    // onDownloadFinished settles this record later, by comparing the finished file with the
    // record's own MD5.
    running->waiting << m_upgradeData;
    return;
  }
  if (upgradeFileIsExists(packagePath)) {
    LOG_INFO("file is exist, path = %s", packagePath.toUtf8().constData());
    // Both fields must be set before the call below: it emits downloadComplete and takes the path
    // to unpack from the record.
    m_upgradeData->downloadfilePath = packagePath;
    m_upgradeData->bDownloadSuceess = true;
    handleDownloadComplete(true, m_upgradeData);
    return;
  }
  FileUtil::deleteFile(packagePath);
  const QString releaseFolder = getReleaseFilePath(packagePath);
  // What was unpacked from the earlier file goes with it. This also lets the unzip task clean up
  // after a failed unpack, since it removes only a release folder that did not exist when it
  // began.
  FileUtil::deleteFolder(releaseFolder);
  LOG_INFO("remove Folder, path = %s", releaseFolder.toUtf8().constData());

  // Parts left by a download of any version whose process is gone (a superseded version's too) go now.
  const QDir downloads(QFileInfo(folder + "..").absoluteFilePath());
  for (const QString& sub : downloads.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden))
    vxplatform::sweepPartialFiles(QFile::encodeName(downloads.filePath(sub)).toStdString());

  RequestTask task;
  task.url = QUrl(m_upgradeData->url);
  task.nType = Download;
  task.strRequestArg = folder;
  task.strFileName = fileName;
  task.nTimeoutSec = kDownloadTimeoutSec;
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
  if (!reply) return;
  RunningDownload download;
  download.requestId = task.uiRequestId;
  // The package path is the key, so later offers that lead to the same file join this download
  // instead of writing to it a second time.
  m_downloads.insert(packagePath, download);
  // The result is checked against, and completed with, the record the download was started for.
  const QSharedPointer<VxUpgradeData> record = m_upgradeData;
  connect(reply, &NetworkReply::requestFinished, this,
          [this, record, packagePath](const RequestTask& result) { onDownloadFinished(result, record, packagePath); });
}

void VexoUpgradeLogic::onDownloadFinished(const RequestTask& result, const QSharedPointer<VxUpgradeData>& record,
                                          const QString& packagePath) {
  if (result.uiBatchId != 0) return;
  // Records of later checks that offered the same package while it downloaded.
  QList<QSharedPointer<VxUpgradeData>> waiting;
  auto running = m_downloads.find(packagePath);
  // The request id is compared too, so a result does not remove the entry of another download to
  // the same path. The entry goes before any signal is emitted; a listener that starts the
  // download again would otherwise be put on the waiting list of a finished one.
  if (running != m_downloads.end() && running->requestId == result.uiRequestId) {
    waiting = running->waiting;
    m_downloads.erase(running);
  }
  record->downloadfilePath = packagePath;
  bool ok = false;
  if (!result.bSuccess) {
    LOG_ERROR("request failed, error = %d", result.httpStatusCode);
  } else {
    LOG_INFO("request  onSuccess : %s", UrlForLog::answer(result.baContent).constData());
    ok = packageMatches(packagePath, record->md5);
    if (!ok) FileUtil::deleteFile(packagePath);
  }
  record->bDownloadSuceess = ok;
  for (const QSharedPointer<VxUpgradeData>& other : qAsConst(waiting)) {
    other->downloadfilePath = packagePath;
    // "AB12" and "ab12" are the same MD5, so the file is not hashed again; a different one is
    // checked against the file itself. If the download failed, the waiting records fail with it.
    other->bDownloadSuceess =
        ok && (other->md5.compare(record->md5, Qt::CaseInsensitive) == 0 || packageMatches(packagePath, other->md5));
  }
  if (!ok) {
    LOG_INFO("file download complete, res = %d", 0);
    emit downloadComplete(false);
    return;
  }
  handleDownloadComplete(true, record);
}

// downloadComplete is emitted before the unpack, because exec returns only after the tool has
// ended and the files are copied, or one of these steps has failed. Other types stop here until
// execUpgrade.
void VexoUpgradeLogic::handleDownloadComplete(bool res, const QSharedPointer<VxUpgradeData>& record) {
  LOG_INFO("file download complete, res = %d", res ? 1 : 0);
  emit downloadComplete(res);
  if (res && record->updateType == 4) {
    LOG_INFO("go to hot update process");
    const QString packagePath = record->downloadfilePath;
    m_unzipTask->exec(packagePath, getReleaseFilePath(packagePath));
  }
}

void VexoUpgradeLogic::handleUnzipComplete(bool bRet, QJsonObject jsObj) { emit unzipComplete(bRet, jsObj); }

void VexoUpgradeLogic::unzipUpgradeFile() {
  const QString packagePath = m_upgradeData->downloadfilePath;
  m_unzipTask->exec(packagePath, getReleaseFilePath(packagePath));
}

void VexoUpgradeLogic::resetUpgradeInfo() {
  LOG_INFO("reset");
  // A new object is made instead of clearing the old one, since downloads and callers of
  // getUpgradeData may still hold that one.
  m_upgradeData.reset(new VxUpgradeData);
}

QSharedPointer<VxUpgradeData> VexoUpgradeLogic::getUpgradeData() { return m_upgradeData; }

// Only types 1, 2 and 3 are kept in upgrade.dat. Type 4 or an unknown type passes an empty text,
// which makes the writing task delete the file.
bool VexoUpgradeLogic::initDataByRemote(const QJsonObject& json) {
  const bool res = VxUpgradeData::fromJson(json, m_upgradeData.data());
  const QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented));
  const int type = m_upgradeData->updateType;
  writeUpgradeInfo(type == 1 || type == 2 || type == 3 ? text : QString());
  return res;
}

void VexoUpgradeLogic::writeUpgradeInfo(const QString& text) {
  const QString path = upgradeInfoPath();
  // The number is taken at the call, not in the task, so the order of calls counts. If calls 5 and
  // 6 are queued and task 6 runs first, task 5 later finds 6 and leaves the file alone.
  const quint64 generation = ++g_upgradeInfoGeneration;
  MThreadManager::getInstance()->addBackgroundTask([text, path, generation]() {
    LOG_INFO("ready save upgrade.dat, userInfo : %s", UrlForLog::answer(text.toUtf8()).constData());
    std::lock_guard<std::mutex> lock(g_upgradeInfoMutex);
    // Checked with the lock held: an older task that still passes here finishes its write before
    // the newer one can begin, so the newer text stays.
    if (generation != g_upgradeInfoGeneration.load() || path.isEmpty()) return;
    QString target = path;
    if (!text.isEmpty() && text != QLatin1String("null")) {
      LOG_INFO("save");
      QString content = text;
      FileUtil::writeFile(target, content);
    } else {
      FileUtil::deleteFile(target);
      LOG_INFO("clear");
    }
  });
}

// Reads what is on disk now; a write that is still queued is not seen yet.
QString VexoUpgradeLogic::readLocalUpgradeInfo() {
  QFile file(upgradeInfoPath());
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// The callback runs twice around the attempt, first with code 0 and true, then with the real code
// and false. It takes second ahead of first. Codes 0 (handed to the service) and 1 (installer
// started) both count as success.
bool VexoUpgradeLogic::execUpgrade(VxUpgradeData* record, QString first, QString second) {
  if (m_reportCallback && record) {
    m_reportCallback(record->version, QString::number(record->updateType), second, first, 0, true);
  }
  const int code = _execUpgrade_(record);
  if (m_reportCallback && record) {
    m_reportCallback(record->version, QString::number(record->updateType), second, first, code, false);
  }
  return code == 0 || code == 1;
}

bool VexoUpgradeLogic::execUpgrade(QString first, QString second) {
  // The local pointer keeps the record alive if a report callback leads to a new check, which
  // would replace m_upgradeData during the attempt.
  QSharedPointer<VxUpgradeData> record = m_upgradeData;
  return execUpgrade(record.data(), first, second);
}

int VexoUpgradeLogic::_execUpgrade_(VxUpgradeData* record) {
  if (!record) return kErrNoRecord;
  const wchar_t* parameters = nullptr;
  DWORD messageId = 0;
  // Each type sets both forms of the same order: the message id for the service and the parameters
  // for a direct start. A change to one needs the matching change to the other.
  switch (record->updateType) {
    case 1:
    case 3:
      parameters = L"/UPGRADEINSLIENT /START";
      messageId = 12;
      break;
    case 2:
      parameters = L"/UPGRADE /START /DLG";
      messageId = 3;
      break;
    case 4:
      LOG_INFO("the hot upgrade should not run to here, check code please.");
      return kErrNoInstaller;
    default:
      LOG_INFO("there is not upgrade!");
      return kErrNoInstaller;
  }

  const QString installer = record->downloadfilePath;
  const QFileInfo info(installer);
  // The file's presence is not enough, since a download still running or one that failed may have
  // left it; the record must also be marked as downloaded.
  if (!info.isFile() || !info.isReadable() || !record->bDownloadSuceess) {
    LOG_INFO("%s is not exists or not isReadable or not DownloadSuceess", installer.toUtf8().constData());
    return kErrPackageMissing;
  }
  // The file could have changed since it was downloaded: never hand over another program than the record's.
  if (!record->md5.isEmpty() && !packageMatches(installer, record->md5)) {
    LOG_ERROR("%s no longer matches its md5, refused", installer.toUtf8().constData());
    return kErrPackageChanged;
  }

  const bool serviceRunning = ProcessUtil::IsProcessRunningByFile(L"UpdateService" VX_EXE_SUFFIX) == 1;
  LOG_INFO("updateType=%d, upgradeExeFilePath=%s", record->updateType, installer.toUtf8().constData());
  const std::wstring path = installer.toStdWString();
  if (serviceRunning) {
    LOG_INFO("running2");
    const bool sent = VexoServiceProxy().send(path.c_str(), messageId);
    LOG_INFO("send service ret = %d", sent ? 1 : 0);
    // 0 means that the message was queued, not that the installer has run. If it could not be
    // queued, the direct start below takes over.
    if (sent) return 0;
  }

  LOG_INFO("running3");
  SHELLEXECUTEINFOW shell = {};
  shell.cbSize = sizeof(shell);
  shell.fMask = 0;
  shell.hwnd = nullptr;
  // This verb asks Windows for elevation; if the user declines, ShellExecuteExW returns FALSE and
  // the result is kErrShellFailed. No process handle is requested, so the installer's own outcome
  // is not known here.
  shell.lpVerb = L"runas";
  shell.lpFile = path.c_str();
  shell.lpParameters = parameters;
  shell.lpDirectory = nullptr;
  shell.nShow = 0;
  const bool started = ShellExecuteExW(&shell) != FALSE;
  LOG_INFO("ShellExecuteEx result = %s", started ? "success" : "failed");
  if (started) {
    LOG_INFO("upgrade start");
    return 1;
  }
  LOG_INFO("upgrade unstart");
  return kErrShellFailed;
}

void VexoUpgradeLogic::setReportCallback(UpgradeReportCallback callback) { m_reportCallback = std::move(callback); }

// Calling this during a run starts the progress over with the same timer.
void VexoUpgradeLogic::startAdownloadProgress() {
  if (!m_progressTimer) {
    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(false);
    connect(m_progressTimer, &QTimer::timeout, this, &VexoUpgradeLogic::onTimerTrigger);
  }
  m_progressTimer->setInterval(m_progressIntervalMs);
  if (m_progressTimer->isActive()) m_progressTimer->stop();
  m_progressTimer->start();
  // Resetting after start is in time, because the timeout comes from this thread's event loop and
  // not from within start.
  m_progress = 0;
}

// Progress follows the timer, not the bytes received: the ticks give 30, 60, 90, and the fourth is
// capped from 120 to 100 and ends the run.
void VexoUpgradeLogic::onTimerTrigger() {
  m_progress = qMin(m_progress + 30, 100);
  if (m_progress == 100) {
    // Stopped before the signal, so that a listener can start a new run without having it stopped
    // here.
    m_progressTimer->stop();
    emit downloadProgressChange(true, 100);
  } else {
    emit downloadProgressChange(false, m_progress);
  }
}

void VexoUpgradeLogic::setUpgradeSuccMsg(const QString& msg) { m_upgradeSuccMsg = msg; }

QString VexoUpgradeLogic::getUpgradeSuccMsg() { return m_upgradeSuccMsg; }
