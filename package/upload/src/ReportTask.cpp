#include "ReportTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

#include "Application.h"
#include "framework/base/CommonDefine.h"
#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/tarn/TarnAppUtil.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "win/namedobjects.h"
#include "win/process.h"
#include "win/synch.h"
#include "win/windows.h"

namespace {

// The packaging program may not block the job for ever: after this it is ended and counts as failed.
constexpr DWORD kZipWaitMs = 120 * 1000;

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

}  // namespace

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
  const QString fullAddress = query.isEmpty() ? address : QStringLiteral("%1?%2").arg(address, query);
  RequestTask task;
  task.url = QUrl(fullAddress);
  task.nType = requestType;
  LOG_INFO("upload,url=%s", address.toUtf8().constData());
  m_requestId = startWatched(task, true, std::move(onSuccess));
}

quint64 ReportTask::startWatched(RequestTask& task, bool logBody, std::function<void()> onSuccess) {
  NetworkReply* reply = startRequest(task);
  if (!reply) {
    LOG_ERROR("request failed, reply is null");
    raiseAppExit();
    return 0;
  }
  const bool batch = reply->isBatchRequest();
  connect(
      reply, &NetworkReply::requestFinished, reply,
      [batch, logBody, onSuccess](const RequestTask& result) {
        if (!batch) {
          if (result.bSuccess) {
            if (logBody)
              LOG_INFO("request  onSuccess : %s", result.baContent.constData());
            else
              LOG_INFO("request  onSuccess");
            if (onSuccess) onSuccess();
          } else {
            LOG_ERROR("request onFailed, error = %d", result.httpStatusCode);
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

  m_uploadId = startWatched(task, false, [temp]() { FileUtil::deleteFolder(temp); });
}

bool ReportFeedbackTask::makeZip(QString packagePath, QString rootFolder, QString inputFolder) {
  const QString commandLine = QStringLiteral("\"vexoTools%1\" -z \"--op=%2\" \"--rp=%3\" \"--ip=%4\"")
                                  .arg(QString::fromUtf8(VX_EXE_SUFFIX), packagePath, rootFolder, inputFolder);
  std::wstring buffer = commandLine.toStdWString();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  DWORD exitCode = 0;
  if (CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &info)) {
    if (WaitForSingleObject(info.hProcess, kZipWaitMs) != WAIT_OBJECT_0) {
      LOG_ERROR("zip did not end in time");
      TerminateProcess(info.hProcess, 0);
      WaitForSingleObject(info.hProcess, 5000);
    }
    if (!GetExitCodeProcess(info.hProcess, &exitCode)) exitCode = 0;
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
  const QString folder = dataFolder() + QStringLiteral("event/");
  std::string joined = readEventFiles(folder.toStdString()).toStdString();
  if (joined.find('\n') != std::string::npos) StringUtil::ReplaceAll("\n", "", joined);
  // The events are percent-encoded: "&", "#" or "%" in an event would cut or corrupt the query.
  const QByteArray query = reportQuery.toUtf8() + "&data=" + QUrl::toPercentEncoding(QString::fromUtf8(joined.c_str()));

  const QString dispatcher =
      hostSetting(QStringLiteral("dispatcherHost"), QStringLiteral("https://dispatcher.vexo.tv")) +
      QStringLiteral("/dispatcher.do");
  // Sent events are removed once the server took them: exactly the files whose text was sent.
  const QStringList sent = m_readFiles;
  sendRequest(dispatcher, QString::fromUtf8(query), Post, [folder, sent]() {
    for (const QString& name : sent) QFile::remove(folder + name);
  });
  return 1;
}

QByteArray ReportPlayerErrTask::readEventFiles(const std::string& folder) {
  QString path = QString::fromStdString(folder);
  if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('/');
  QByteArray result;
  const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    QFile file(entry.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const qint64 size = static_cast<quint32>(entry.size());
    const QByteArray bytes = file.read(size);
    file.close();
    if (bytes.size() != size) continue;
    result += bytes;
    m_readFiles << entry.fileName();
  }
  return result;
}
