/*
 * Fetches a wallpaper library that a server configuration names, checks its MD5, and hands its
 * path to a service or an elevated tool for installation. checkUpdate asks for the configuration;
 * the answer either accepts the file on disk or starts a download, whose finish handler checks the
 * digest again. install needs a digest accepted earlier in the same process and reads the file
 * once more before it sends anything. Once the command is handed over, a timer polls for the
 * installed app and stateChange reports the outcome. The file path, the accepted digest and the
 * two states live in one shared instance.
 */
#include "framework/vexo/wpGuide/WPPreLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <atomic>

#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/md5/MD5.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/tarn/TarnAppUtil.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/JsonUtil.h"
#include "framework/utils/PathUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/service/VexoServiceProxy.h"
#include "framework/vexo/wpGuide/WPRequest.h"
#include "framework/vexo/wpGuide/WallPaperGuideData.h"
#include "vexo/wpGuide/WPPollPeriod.h"
#include "win/windows.h"
#include "framework/base/ProcessEnd.h"
#include "framework/network/UrlForLog.h"

namespace {

const char kLibraryFolder[] = "wp/";
const char kLibraryFile[] = "wallpaper.dll";
const int kDownloadTimeoutSec = 2000;
// With the default period of 1000 ms, 60 polls give an installation about one minute before it
// counts as timed out.
const int kPollCount = 60;
const int kDefaultPollPeriodMs = 1000;
const int kInstallAct = 16;
const int kAddToDeskAct = 17;
const DWORD kInstallMessageId = 19;
const DWORD kAddToDeskMessageId = 20;
const int kDefaultRuleNum = 3;

// Atomic, so the period may be set on one thread while another starts the polls.
std::atomic<int> g_pollPeriodMs{kDefaultPollPeriodMs};

// The state goes out as its enum number, so renumbering the enum changes what listeners receive.
QString stateMessage(WPPreLoaderInstallState state) {
  QJsonObject message;
  message.insert(QStringLiteral("event"), WallPaperInstallStateChangeEvent);
  message.insert(QStringLiteral("state"), static_cast<int>(state));
  return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// The upper-case MD5 of a file; empty when it cannot be read.
QString fileMd5(const QString& path) { return MD5::calcFileMd5(path).toUpper(); }

// An unreadable file has an empty digest, which would equal an empty configured one without the
// first test. Letter case does not count: "AB12" matches "ab12".
bool sameDigest(const QString& fileDigest, const QString& configured) {
  return !fileDigest.isEmpty() && fileDigest.compare(configured, Qt::CaseInsensitive) == 0;
}

// The show rule: stored only for an answer whose "code" is 0.
void onVodTabRule(const QString& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  // A failed request arrives as empty text and ends here, so limits stored earlier stay in place.
  if (doc.isNull() || !doc.isObject()) return;
  const QJsonObject root = doc.object();
  if (root.value(QLatin1String("code")).toInt(0) != 0) return;
  const QJsonObject data = root.value(QLatin1String("data")).toObject();
  // Both limits start at 3, which is what gets stored if the reader leaves a number untouched.
  int all = kDefaultRuleNum;
  int single = kDefaultRuleNum;
  JsonUtil::readInt(data, QStringLiteral("allRuleNum"), all);
  JsonUtil::readInt(data, QStringLiteral("mediaRuleNum"), single);
  VexoAppStorage* store = VexoAppStorage::getInstance();
  store->setValue(key_times_of_wp_guide_show_all_max, QString::number(all));
  store->setValue(key_times_of_wp_guide_show_single_max, QString::number(single));
}

// startAdminToolExe widens the text again with the same code page. Characters outside that page
// would be lost on the way, but the commands built here are plain ASCII because the path travels
// as base64.
std::string narrow(const QString& text) {
  std::string out;
  StringUtil::UnicodeToMBCS(text.toStdWString(), out, CP_ACP);
  return out;
}

QByteArray utf8(const std::wstring& text) { return QString::fromStdWString(text).toUtf8(); }

}  // namespace

void wpguide::setPollPeriodMs(int ms) { g_pollPeriodMs = ms > 0 ? ms : kDefaultPollPeriodMs; }

int wpguide::pollPeriodMs() { return g_pollPeriodMs; }

WPPreLoader* WPPreLoader::getInstance() {
  // Declared before end, so it is constructed first and destroyed last: the timer's owner still
  // exists when end is destroyed.
  static WPPreLoader instance;
  // The polling timer stops while its thread's event dispatcher exists.
  static vxprocess::SingletonEnd end([]() {
    if (instance.m_pollTimer) instance.m_pollTimer->stop();
  });
  return &instance;
}

WPPreLoader::WPPreLoader() : QObject(nullptr), m_request(new WPRequest) {
  QString dataFolder;
  VexoAppUtil::getAppDataPath(dataFolder);
  // Without a data folder there is no library path: nothing is downloaded into, or installed from, the
  // working directory.
  if (dataFolder.isEmpty()) {
    LOG_ERROR("no data folder, the wallpaper dll is not kept");
    // m_filePath stays empty, and both onPreLoadConf and install test for that before they touch a
    // file.
    return;
  }
  // No separator is added here, so the data folder has to end with one.
  const QString folder = dataFolder + kLibraryFolder;
  m_filePath = folder + kLibraryFile;
  if (!QDir(folder).exists()) FileUtil::createDir(folder);
}

WPPreLoader::~WPPreLoader() {
  delete m_request;
  m_request = nullptr;
  // The test keeps the destructor from creating a network manager during shutdown just to stop a
  // download.
  if (m_downloadRequestId != 0 && NetworkMgr::isInstantiated()) {
    NetworkMgr::getInstance()->stopRequest(m_downloadRequestId);
  }
}

void WPPreLoader::checkUpdate() {
  // An earlier request's answer may come after this object is gone: the handlers look first.
  QPointer<WPPreLoader> self(this);
  // The success flag can be ignored: a failed request delivers empty text, which the parser
  // refuses, and the state becomes DownStateConfigError.
  m_request->requestPreLoadConf([self](bool, QString text) {
    if (self) self->onPreLoadConf(text);
  });
  // The rule handler uses no member of this object, so it needs no guard.
  m_request->requestVodTabRule([](bool, QString text) { onVodTabRule(text); });
}

void WPPreLoader::requestVodTabRule() {
  m_request->requestVodTabRule([](bool, QString text) { onVodTabRule(text); });
}

// Decides what a configuration leads to, in this order: unusable answer, no folder, download
// already running, file already right, new download. The file is hashed only after the running
// download has been ruled out.
void WPPreLoader::onPreLoadConf(const QString& text) {
  WallPaperPreLoadConf conf;
  if (!WallPaperPreLoadConf::parse(text, &conf) || conf.md5str.isEmpty() || conf.softUrl.isEmpty()) {
    m_downloadState = DownStateConfigError;
    LOG_INFO("壁纸预加载下发配置有问题，请检查:%s", UrlForLog::answer(text.toUtf8()).constData());
    return;
  }
  if (m_filePath.isEmpty()) {
    LOG_ERROR("no data folder, wallpaper dll not downloaded");
    m_downloadState = DownStateFailed;
    return;
  }
  // The file of a running download is not finished yet; a second download of it would only fail on it.
  if (m_downloading) {
    LOG_INFO("wallpaper dll download already running, no second one");
    return;
  }
  const QString localMd5 = fileMd5(m_filePath);
  LOG_INFO("localMd5Str=%s,currentMD5Str=%s", localMd5.toUtf8().constData(), conf.md5str.toUtf8().constData());
  if (sameDigest(localMd5, conf.md5str)) {
    // A matching file from an earlier run is accepted without a download, and install can use it
    // from here on.
    m_acceptedMd5 = conf.md5str;
    m_downloadState = DownStateReady;
    return;
  }
  // Set before the request goes out, so that it cannot overwrite the result if the download
  // finishes early.
  m_downloadState = DownStateDownloading;
  downloadFile(conf.softUrl, conf.md5str);
}

void WPPreLoader::downloadFile(QString url, QString md5) {
  const QFileInfo target(m_filePath);
  RequestTask task;
  // For a download strRequestArg carries the target folder; WPRequest uses the same member for a
  // form body.
  task.strRequestArg = target.absolutePath();
  task.strFileName = target.fileName();
  task.url = QUrl(url);
  task.nType = Download;
  task.nTimeoutSec = kDownloadTimeoutSec;
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
  LOG_INFO("start download: %s", UrlForLog::text(url).toUtf8().constData());
  if (!reply) {
    LOG_ERROR("reply is null");
    return;
  }
  // Read from the task after addRequest. The finish handler compares results with this id, and the
  // destructor stops the download by it.
  m_downloadRequestId = task.uiRequestId;
  m_downloading = true;
  QPointer<WPPreLoader> self(this);
  // The digest is captured with the handler, so the file is checked against the configuration that
  // started this download. With the reply as context the connection ends when the reply does.
  connect(
      reply, &NetworkReply::requestFinished, reply,
      [self, md5](const RequestTask& result) {
        if (self) self->onDownloadFinished(result, md5);
      },
      Qt::DirectConnection);
}

void WPPreLoader::onDownloadFinished(const RequestTask& result, const QString& md5) {
  if (result.uiBatchId != 0) return;
  // The id test keeps the result of another request from clearing the flag while this download
  // still runs.
  if (result.uiRequestId == m_downloadRequestId) m_downloading = false;
  if (result.bSuccess) {
    LOG_INFO("request  onSuccess : %s", UrlForLog::answer(result.baContent).constData());
  } else {
    LOG_ERROR("request failed, error = %d", result.httpStatusCode);
  }
  // A file with the configured digest is the library, whichever download put it there.
  if (QFileInfo(m_filePath).isFile() && fileMatches(md5)) {
    if (!result.bSuccess) LOG_INFO("the wallpaper dll on disk matches, kept");
    // Remembered for install, which compares the file with this digest again.
    m_acceptedMd5 = md5;
    m_downloadState = DownStateReady;
    return;
  }
  // A partial or different file is removed so that it is not left in the library's place. An older
  // accepted digest may remain, but install also needs the file to exist.
  FileUtil::deleteFile(m_filePath);
  m_downloadState = DownStateFailed;
}

bool WPPreLoader::fileMatches(const QString& md5) { return sameDigest(fileMd5(m_filePath), md5); }

// With no digest accepted in this process the answer is false even if a file lies on disk, so
// install works only after a configuration answer or a download has accepted it.
bool WPPreLoader::fileStillAccepted() { return !m_acceptedMd5.isEmpty() && fileMatches(m_acceptedMd5); }

// True means that the command was handed over, not that the installation is done; that shows later
// through polling. The two early refusals return false and leave the install state as it was.
bool WPPreLoader::install() {
  LOG_INFO("开启install壁纸dll服务...");
  if (m_filePath.isEmpty() || !QFileInfo(m_filePath).isFile()) {
    LOG_INFO("壁纸dll文件不存在，path=%s", m_filePath.toUtf8().constData());
    return false;
  }
  // The file may have changed since it was checked; privileged programs get only what was accepted.
  if (!fileStillAccepted()) {
    LOG_ERROR("wallpaper dll does not match its accepted md5, path=%s", m_filePath.toUtf8().constData());
    return false;
  }
  // Base64 keeps spaces and quotes in the path from splitting the command line: the text is "--act
  // 16 --paramb64 " followed by one unbroken word.
  const QString text =
      QStringLiteral("--act %1 --paramb64 %2").arg(QString::number(kInstallAct), StringUtil::QStrToBase64(m_filePath));
  bool ret = VexoServiceProxy().send(text.toStdWString().c_str(), kInstallMessageId);
  LOG_INFO("send service to open wallpaper, ret = %d", ret ? 1 : 0);
  // The service comes first because the fallback may show the user an elevation prompt.
  if (!ret) {
    LOG_INFO("send service failed");
    std::string cmd = narrow(text);
    ret = startAdminToolExe(cmd);
  }
  LOG_INFO("ret = %d", ret ? 1 : 0);
  if (ret) {
    setInstallState(InstallStateInstalling);
    startPolling();
  } else {
    setInstallState(InstallStateFailed);
  }
  LOG_INFO("正在安装壁纸dll服务，suc=%d", ret ? 1 : 0);
  return ret;
}

// No file is passed along, so there is no digest to check, and neither the install state nor the
// polling is touched.
bool WPPreLoader::addToDesk() {
  LOG_INFO("添加到桌面...");
  const QString text = QStringLiteral("--act %1").arg(kAddToDeskAct);
  if (VexoServiceProxy().send(text.toStdWString().c_str(), kAddToDeskMessageId)) return true;
  LOG_INFO("send service failed");
  std::string cmd = narrow(text);
  return startAdminToolExe(cmd);
}

bool WPPreLoader::startAdminToolExe(std::string& cmd) {
  std::wstring path;
  // A full path is built from the module's own location, so the working directory and the search
  // path have no say in which program starts.
  StringUtil::MBCSToUnicode(PathUtil::getModulePath(nullptr), path, CP_ACP);
  PathUtil::pathAddBackslash(path);
  path += ADMIN_TOOLS_EXE;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    LOG_INFO("PeluTV-AdminTools.exe不存在，path=%s", utf8(path).constData());
    return false;
  }
  std::wstring args;
  StringUtil::MBCSToUnicode(cmd, args, CP_ACP);
  // A process that is already elevated starts the tool directly; otherwise the "runas" verb below
  // asks Windows for elevation. If the user declines, ShellExecuteExW fails and the result is
  // false.
  if (SystemUtil::isUserAdmin()) {
    LOG_INFO("runApp2, cmd = %s", UrlForLog::text(QString::fromLocal8Bit(cmd.c_str())).toUtf8().constData());
    return CommonUtil::runApp(path.c_str(), args.c_str(), 0, SW_SHOW, 0);
  }
  LOG_INFO("runApp3, cmd = %s", UrlForLog::text(QString::fromLocal8Bit(cmd.c_str())).toUtf8().constData());
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_DEFAULT;
  info.lpVerb = L"runas";
  info.lpFile = path.c_str();
  info.lpParameters = args.c_str();
  info.nShow = SW_HIDE;
  if (ShellExecuteExW(&info)) return true;
  LOG_ERROR("ShellExecuteEx failed, errCode = %d", static_cast<int>(GetLastError()));
  return false;
}

void WPPreLoader::startPolling() {
  // Created and connected once and then reused; a second connection would count two polls per
  // tick.
  if (!m_pollTimer) {
    m_pollTimer = new QTimer(this);
    m_pollTimer->setSingleShot(false);
    connect(m_pollTimer, &QTimer::timeout, this, &WPPreLoader::onPolling);
  }
  // A new install while polls are running starts over with the full count instead of using up the
  // rest.
  if (m_pollTimer->isActive()) m_pollTimer->stop();
  m_pollTimer->setInterval(wpguide::pollPeriodMs());
  m_pollCount = kPollCount;
  m_pollTimer->start();
}

void WPPreLoader::onPolling() {
  --m_pollCount;
  // Tested before the count, so an app found on the 60th tick still counts as installed. The count
  // goes from 60 to 0, and that tick reports a timeout only if the app is missing.
  if (TarnAppUtil::isTarnAppInstalled()) {
    setInstallState(InstallStateInstalled);
    m_pollTimer->stop();
  } else if (m_pollCount <= 0) {
    m_pollTimer->stop();
    setInstallState(InstallStateTimeout);
  }
}

WPPreLoaderDownState WPPreLoader::getDownloadState() { return m_downloadState; }

void WPPreLoader::setDownloadState(WPPreLoaderDownState state) { m_downloadState = state; }

WPPreLoaderInstallState WPPreLoader::getInstallState() { return m_installState; }

void WPPreLoader::setInstallState(WPPreLoaderInstallState state) {
  // Repeating the current state emits nothing. The signal goes out before the member changes, so a
  // directly connected slot should take the new state from the message, not from getInstallState.
  if (state != m_installState) emit stateChange(stateMessage(state));
  m_installState = state;
}

QString WPPreLoader::getFilePath() { return m_filePath; }
