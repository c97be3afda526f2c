#include "ReportTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <functional>

#include "Application.h"
#include "framework/base/CommonDefine.h"
#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/network/UrlForLog.h"
#include "framework/tarn/TarnAppUtil.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/ProcessUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "vxplatform/process_life.h"
#include "win/namedobjects.h"
#include "win/process.h"
#include "win/synch.h"
#include "win/windows.h"

namespace {

// The packaging program may not block the job for ever: after this it is ended and counts as failed.
constexpr DWORD kZipWaitMs = 120 * 1000;
// The feedback job that holds the temp folder, and how long another waits for it (its packing and a slow upload).
const wchar_t kFeedbackMutex[] = L"vexoUpload-feedback";
constexpr DWORD kFeedbackWaitMs = 10 * 60 * 1000;

QString hostSetting(const QString& key, const QString& defaultValue) {
  QString host = VexoAppIniCfg::getInstance()->getSettingsValue(key, defaultValue).trimmed();
  while (host.endsWith(QLatin1Char('/'))) host.chop(1);
  return host;
}

NetworkReply* startRequest(RequestTask& task) {
  if (!NetworkMgr::isInitialized()) return nullptr;
  return NetworkMgr::getInstance()->addRequest(task);
}

void stopRequest(quint64 id) {
  if (id != 0 && NetworkMgr::isInitialized()) NetworkMgr::getInstance()->stopRequest(id);
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters a query carries as they are: the unreserved ones, the separators and the other sub-delimiters.
bool keptInQuery(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr && c != '\0';
}

// The whole content of a regular file with one name; a link at the name is never followed, a pipe never waited
// on, and a hard link to a file elsewhere never read.
bool readRegularFile(const QString& path, QByteArray& bytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  QFile file;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  bytes = file.readAll();
  return file.error() == QFileDevice::NoError;
}

}  // namespace

namespace reportquery {

QByteArray encodeQuery(const QString& query) {
  const QByteArray bytes = query.toUtf8();
  QByteArray out;
  out.reserve(bytes.size());
  for (int i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // An escape the caller wrote stays one; any other "%" is the character itself.
    if (keptInQuery(c) || (c == '%' && i + 2 < bytes.size() && isHex(bytes[i + 1]) && isHex(bytes[i + 2]))) {
      out += c;
    } else {
      out += '%';
      out += QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0').toUpper();
    }
  }
  return out;
}

QUrl withQuery(const QString& address, const QByteArray& encodedQuery) {
  return QUrl::fromEncoded(QUrl(address).toEncoded() + '?' + encodedQuery, QUrl::StrictMode);
}

}  // namespace reportquery

// ---------------------------------------------------------------------------------------------

ReportTask::ReportTask() = default;

ReportTask::~ReportTask() {
  if (m_requestId > 0) stopRequest(m_requestId);
}

QString ReportTask::dataFolder() {
  QString path;
  if (Application::getInstance()->source() == 1)
    VexoAppUtil::getAppDataPath(path);
  else
    TarnAppUtil::getAppDataPath(path);
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

void ReportTask::raiseAppExit() { GlobalObserver::getInstance()->notify(QStringLiteral("EvtAppExit"), true); }

void ReportTask::upload(QString address, QString query, int requestType) {
  sendRequest(address, query, requestType, nullptr);
}

void ReportTask::sendRequest(const QString& address, const QString& query, int requestType,
                             std::function<void()> onSuccess) {
  // The query goes as the caller wrote it: "#", blanks and other characters a query cannot hold are encoded,
  // the rest (its escapes and separators) is left alone.
  RequestTask task;
  task.url = query.isEmpty() ? QUrl(address) : reportquery::withQuery(address, reportquery::encodeQuery(query));
  task.nType = requestType;
  LOG_INFO("upload,url=%s", UrlForLog::url(QUrl(address)).toUtf8().constData());
  m_requestId = startWatched(task, true, std::move(onSuccess));
}

quint64 ReportTask::startWatched(RequestTask& task, bool logBody, std::function<void()> onSuccess,
                                 std::function<void()> onFailure) {
  NetworkReply* reply = startRequest(task);
  if (!reply) {
    LOG_ERROR("request failed, reply is null");
    if (onFailure) onFailure();
    raiseAppExit();
    return 0;
  }
  const bool batch = reply->isBatchRequest();
  connect(
      reply, &NetworkReply::requestFinished, reply,
      [batch, logBody, onSuccess, onFailure](const RequestTask& result) {
        if (!batch) {
          if (result.bSuccess) {
            if (logBody)
              LOG_INFO("request  onSuccess : %s", UrlForLog::answer(result.baContent).constData());
            else
              LOG_INFO("request  onSuccess");
            if (onSuccess) onSuccess();
          } else {
            LOG_ERROR("request onFailed, error = %d", result.httpStatusCode);
            if (onFailure) onFailure();
          }
        }
        raiseAppExit();
      },
      Qt::DirectConnection);
  return task.uiRequestId;
}

// ---------------------------------------------------------------------------------------------

ReportFeedbackTask::ReportFeedbackTask() = default;

ReportFeedbackTask::~ReportFeedbackTask() {
  LOG_INFO("ReportFeedbackTask destory");
  if (m_uploadId != 0) stopRequest(m_uploadId);
}

void ReportFeedbackTask::uploadFeedback(QString reportQuery, bool withCrashReports) {
  LOG_INFO("uploadFeedback");
  // One feedback job at a time works in the temp folder: a second one waits for the first to end (its
  // handle goes with its process), so that neither removes what the other packs.
  HANDLE lock = CreateMutexW(nullptr, FALSE, kFeedbackMutex);
  const DWORD waited = lock ? WaitForSingleObject(lock, kFeedbackWaitMs) : WAIT_FAILED;
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    LOG_ERROR("feedback not sent: another feedback job kept the temp folder for %lu ms",
              static_cast<unsigned long>(kFeedbackWaitMs));
    if (lock) CloseHandle(lock);
    Application::getInstance()->jobFailed();
    raiseAppExit();
    return;
  }
  const QString root = dataFolder();
  const QString temp = root + QStringLiteral("temp/");
  FileUtil::deleteFolder(temp);
  FileUtil::createDeepDirectory(temp.toStdWString().c_str());
  if (!FileUtil::copyDirTo(root + QStringLiteral("logs/"), temp, false)) LOG_ERROR("copy log file error");
  if (withCrashReports) {
    QThread::msleep(1000);
    const QString reports = root + QStringLiteral(".sentry-native/reports/");
    LOG_INFO("copy dmp,%s->%s", reports.toUtf8().constData(), temp.toUtf8().constData());
    if (!FileUtil::copyDirTo(reports, temp, false)) LOG_ERROR("copy dmp file error");
  }
  const QString package = temp + QStringLiteral("logs.zip");
  if (!makeZip(package, root, temp)) LOG_ERROR("make zip failed");
  LOG_ERROR("start");

  RequestTask task;
  task.url = QUrl(hostSetting(QStringLiteral("feedbackHost"), QStringLiteral("https://feedback.vexo.tv")) +
                  QStringLiteral("/pcclient/report"));
  task.nType = Upload;
  task.strRequestArg = package;
  task.mapRawHeaders.insert("Origin", "file://");
  task.mapRawHeaders.insert("Accept-Encoding", "gzip,deflate");
  task.mapRawHeaders.insert("Accept", "application/json, text/plain, */*");
  // Later items of a repeated name replace earlier ones.
  for (const auto& item : QUrlQuery(reportQuery).queryItems(QUrl::PrettyDecoded))
    task.mapFormFields.insert(item.first.toUtf8(), item.second.toUtf8());

  m_uploadId = startWatched(
      task, false, [temp]() { FileUtil::deleteFolder(temp); },
      []() {
        LOG_ERROR("feedback not sent, its files stay in the temp folder until the next feedback job");
        Application::getInstance()->jobFailed();
      });
}

bool ReportFeedbackTask::makeZip(QString packagePath, QString rootFolder, QString inputFolder) {
  // Each path is one argument, whatever it holds.
  std::wstring buffer;
  if (!ProcessUtil::buildCommandLine(L"vexoTools" VX_EXE_SUFFIX,
                                     {L"-z", (QStringLiteral("--op=") + packagePath).toStdWString(),
                                      (QStringLiteral("--rp=") + rootFolder).toStdWString(),
                                      (QStringLiteral("--ip=") + inputFolder).toStdWString()},
                                     buffer)) {
    LOG_ERROR("vexoTools command line refused");
    LOG_INFO("end zip, code = %d", 0);
    return false;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  DWORD exitCode = 0;
  if (CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &info)) {
    // A stop of this program stops the tool too, which removes what it had not finished.
    const int held = vxplatform::holdChildProcess(static_cast<pid_t>(info.dwProcessId));
    if (WaitForSingleObject(info.hProcess, kZipWaitMs) != WAIT_OBJECT_0) {
      LOG_ERROR("zip did not end in time");
      TerminateProcess(info.hProcess, 0);
      WaitForSingleObject(info.hProcess, 5000);
    }
    if (!GetExitCodeProcess(info.hProcess, &exitCode)) exitCode = 0;
    vxplatform::releaseChildProcess(held);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  LOG_INFO("end zip, code = %d", static_cast<int>(exitCode));
  return exitCode == 1;
}

// ---------------------------------------------------------------------------------------------

ReportPlayerErrTask::ReportPlayerErrTask() = default;

ReportPlayerErrTask::~ReportPlayerErrTask() {
  LOG_INFO("ReportPlayerErrTask destory");
  m_readFiles.clear();
}

int ReportPlayerErrTask::upload(QString reportQuery) {
  SetLastError(0);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"upload");
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    raiseAppExit();
    return 0;
  }
  // The handle stays open until the process ends.
  m_eventFolder = dataFolder() + QStringLiteral("event/");
  readEventFiles(m_eventFolder.toStdString());
  const QString dispatcher =
      hostSetting(QStringLiteral("dispatcherHost"), QStringLiteral("https://dispatcher.vexo.tv")) +
      QStringLiteral("/dispatcher.do");
  m_dispatcher = dispatcher;
  m_prefix = reportquery::withQuery(dispatcher, reportquery::encodeQuery(reportQuery) + "&data=").toEncoded();
  planBatches();
  sendNextBatch();
  return 1;
}

void ReportPlayerErrTask::planBatches() {
  m_batches.clear();
  // Everything the request line holds beside the address: "POST " before it, " HTTP/1.1" and CR LF after it.
  const int room = kMaxRequestLineBytes - 5 - 11 - m_prefix.size();
  Batch current;
  for (int i = 0; i < m_events.size(); ++i) {
    // Line feeds are no part of an event; every other byte goes as it is, percent-encoded.
    QByteArray bytes = m_events[i].bytes;
    bytes.replace('\n', QByteArray());
    const QByteArray encoded = bytes.toPercentEncoding();
    if (encoded.size() > room) {
      setAside(m_events[i].name, encoded.size());
      continue;
    }
    if (current.data.size() + encoded.size() > room) {
      m_batches << current;
      current = Batch();
    }
    current.data += encoded;
    current.files << i;
  }
  // Nothing queued still sends the report query.
  if (!current.files.isEmpty() || m_batches.isEmpty()) m_batches << current;
}

void ReportPlayerErrTask::setAside(const QString& name, int encodedSize) {
  const QString aside = QDir::cleanPath(m_eventFolder + QStringLiteral("../") + kSetAsideFolder) + QLatin1Char('/');
  QDir().mkpath(aside);
  QString target = aside + name;
  for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
    target = aside + name + QStringLiteral(".%1").arg(n);
  const bool moved = QFile::rename(m_eventFolder + name, target);
  LOG_ERROR("event %s too large for one request (%d bytes encoded), %s %s", name.toUtf8().constData(), encodedSize,
            moved ? "moved to" : "could not be moved to", target.toUtf8().constData());
}

void ReportPlayerErrTask::sendNextBatch() {
  if (m_nextBatch >= m_batches.size()) {
    raiseAppExit();
    return;
  }
  const Batch batch = m_batches[m_nextBatch++];
  RequestTask task;
  task.url = QUrl::fromEncoded(m_prefix + batch.data, QUrl::StrictMode);
  task.nType = Post;
  LOG_INFO("upload,url=%s", UrlForLog::url(QUrl(m_dispatcher)).toUtf8().constData());
  NetworkReply* reply = startRequest(task);
  if (!reply) {
    LOG_ERROR("request failed, reply is null");
    raiseAppExit();
    return;
  }
  m_requestId = task.uiRequestId;
  const bool single = !reply->isBatchRequest();
  connect(
      reply, &NetworkReply::requestFinished, this,
      [this, single, batch](const RequestTask& result) {
        if (!single) {
          raiseAppExit();
          return;
        }
        if (!result.bSuccess) {
          LOG_ERROR("request onFailed, error = %d", result.httpStatusCode);
          raiseAppExit();
          return;
        }
        LOG_INFO("request  onSuccess : %s", UrlForLog::answer(result.baContent).constData());
        removeDelivered(batch.files);
        sendNextBatch();
      },
      Qt::DirectConnection);
}

void ReportPlayerErrTask::removeDelivered(const QList<int>& files) {
  for (int i : files) {
    const EventFile& event = m_events[i];
    const QString path = m_eventFolder + event.name;
    // A file written again since it was read holds an event the server has not seen.
    QByteArray now;
    if (!readRegularFile(path, now) || now != event.bytes) {
      LOG_INFO("event %s changed since it was sent, kept", event.name.toUtf8().constData());
      continue;
    }
    QFile::remove(path);
  }
}

QByteArray ReportPlayerErrTask::readEventFiles(const std::string& folder) {
  QString path = QString::fromStdString(folder);
  if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('/');
  QByteArray result;
  // Links, pipes and folders are listed too, so that each one left out is named in the log.
  const QFileInfoList entries = QDir(path).entryInfoList(
      QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    QByteArray bytes;
    if (entry.isSymLink() || !entry.isFile() || !readRegularFile(entry.absoluteFilePath(), bytes)) {
      LOG_INFO("event folder entry %s is not a regular file of its own, left out", entry.fileName().toUtf8().constData());
      continue;
    }
    result += bytes;
    m_readFiles << entry.fileName();
    m_events << EventFile{entry.fileName(), bytes};
  }
  return result;
}
