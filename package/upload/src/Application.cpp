#include "Application.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "ReportTask.h"
#include "WPDLLInstall.h"
#include "WPSetter.h"
#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"
#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/RequestTask.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "win/shellapi.h"
#include "win/user.h"
#include "win/windows.h"
#include "framework/base/ProcessEnd.h"
#include "framework/network/UrlForLog.h"

namespace {

const char kAppExitEvent[] = "EvtAppExit";

// A base URL setting of the section "setting", trimmed and without trailing slashes.
QString settingHost(const QString& key, const QString& defaultValue) {
  QString host = VexoAppIniCfg::getInstance()->getSettingsValue(key, defaultValue).trimmed();
  while (host.endsWith(QLatin1Char('/'))) host.chop(1);
  return host;
}

QString statisticsUrl() {
  return settingHost(QStringLiteral("statHost"), QStringLiteral("https://stat.vexo.tv")) +
         QStringLiteral("/pcc/pcc.gif");
}

// Acts 6 and 8 send the parameter as the whole address: only web addresses are sent.
bool isWebAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The timeout in seconds as the C library reads a number: its leading decimal digits, 0 when there are none.
UINT screensaverTimeout(const QString& text) {
  const long value = std::strtol(text.toUtf8().constData(), nullptr, 10);
  return static_cast<UINT>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, value)));
}

}  // namespace

Application* Application::getInstance() {
  static Application instance;
  // What the destructor would do at exit is done with the application object, while the log still writes.
  static vxprocess::SingletonEnd end([]() {
    GlobalObserver::getInstance()->removeListenner(QString::fromLatin1(kAppExitEvent), &instance);
    Log::getInstance().log_info(__FILE__, "Application::~Application", __LINE__, "Application destory");
    instance.m_playerErrTask.reset();
    instance.m_feedbackTask.reset();
  });
  return &instance;
}

Application::Application()
    : m_feedbackTask(new ReportFeedbackTask()), m_playerErrTask(new ReportPlayerErrTask()) {
  GlobalObserver::getInstance()->registerListenner(QString::fromLatin1(kAppExitEvent), this, "onExit");
}

Application::~Application() {
  GlobalObserver::getInstance()->removeListenner(QString::fromLatin1(kAppExitEvent), this);
  LOG_INFO("Application destory");
  m_playerErrTask.reset();
  m_feedbackTask.reset();
}

void Application::parseCmd(const QStringList& arguments, bool isLaunch) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("commandParse"));
  const QCommandLineOption src(QStringLiteral("src"), QString(), QStringLiteral("srouce"), QStringLiteral("1"));
  const QCommandLineOption act(QStringLiteral("act"), QString(), QStringLiteral("action"), QStringLiteral("0"));
  const QCommandLineOption param(QStringLiteral("param"), QString(), QStringLiteral("param"), QString());
  const QCommandLineOption paramb64(QStringLiteral("paramb64"), QString(), QStringLiteral("paramb64"), QString());
  parser.addOption(src);
  parser.addOption(act);
  parser.addOption(param);
  parser.addOption(paramb64);
  parser.process(arguments);

  if (parser.isSet(src)) m_source = parser.value(src).toInt(nullptr, 10);
  m_act = parser.isSet(act) ? parser.value(act).toInt(nullptr, 10) : 0;
  if (parser.isSet(param)) {
    m_parameter = parser.value(param);
  } else if (parser.isSet(paramb64)) {
    // Every decoded byte counts: a NUL byte must not cut the text short here and go unseen by the acts.
    const QByteArray bytes = QByteArray::fromBase64(parser.value(paramb64).toUtf8());
    m_parameter = QString::fromUtf8(bytes.constData(), bytes.size());
  } else {
    m_parameter.clear();
  }
  LOG_INFO("act = %d, param={%s} isLaunch=%d", m_act, UrlForLog::text(m_parameter).toUtf8().constData(), isLaunch ? 1 : 0);
}

void Application::exec() {
  parseCmd(QCoreApplication::arguments(), true);
  switch (m_act) {
    case 1:
      m_feedbackTask->uploadFeedback(m_parameter, false);
      break;
    case 2:
    case 5:
      m_feedbackTask->upload(statisticsUrl(), m_parameter, Get);
      break;
    case 3:
      m_playerErrTask->upload(m_parameter);
      break;
    case 4:
      m_feedbackTask->uploadFeedback(m_parameter, true);
      break;
    case 6:
    case 8:
      if (!isWebAddress(m_parameter)) {
        LOG_ERROR("not a web address: %s", UrlForLog::text(m_parameter).toUtf8().constData());
        exitProgram();
        break;
      }
      m_feedbackTask->upload(m_parameter, QString(), Get);
      break;
    case 9: {
      if (m_parameter.contains(QChar(0))) {
        LOG_ERROR("the file to open holds a NUL byte, not opened");
        exitProgram();
        break;
      }
      const std::wstring file = m_parameter.toStdWString();
      ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOW);
      exitProgram();
      break;
    }
    case 13:
      if (m_parameter.contains(QChar(0))) {
        LOG_ERROR("the screensaver path holds a NUL byte, not set");
        exitProgram();
        break;
      }
      WPSetter().setDesktopValue(L"SCRNSAVE.EXE", m_parameter.toStdWString());
      exitProgram();
      break;
    case 14: {
      WPSetter().setDesktopValue(L"ScreenSaveTimeOut", m_parameter.toStdWString());
      SystemParametersInfoW(SPI_SETSCREENSAVETIMEOUT, screensaverTimeout(m_parameter), nullptr, SPIF_UPDATEINIFILE);
      exitProgram();
      break;
    }
    case 15:
      WPSetter().set(m_parameter.toUtf8().toStdString());
      exitProgram();
      break;
    case 16:
      WPDLLInstall().run(m_parameter.toUtf8().toStdString());
      exitProgram();
      break;
    case 17:
      WPDLLInstall().addToDesk(m_parameter.toUtf8().toStdString());
      exitProgram();
      break;
    default:
      LOG_INFO("do nothing！");
      exitProgram();
      break;
  }
}

void Application::exitProgram() {
  LOG_INFO("exitProgram1");
  if (NetworkMgr::isInitialized()) {
    NetworkMgr::getInstance()->stopAllRequest();
    NetworkMgr::unInitialize();
  }
  QTimer::singleShot(500, this, [this]() {
    LOG_INFO("exitProgram2");
    QCoreApplication::exit(m_exitCode);
  });
}

void Application::onExit() {
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
    LOG_INFO("is main Thread");
    exitProgram();
  } else {
    LOG_INFO("is Not main Thread");
    MThreadManager::getInstance()->addGuiTask([this]() { exitProgram(); }, false);
  }
}
