#include "Application.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>

#include "BubbleWidget.h"
#include "NoticePictures.h"
#include "VxReportBubbleData.h"
#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/JsonFieldRule.h"
#include "framework/utils/PathUtil.h"
#include "framework/utils/ProcessUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "win/process.h"
#include "win/shell.h"
#include "win/shellapi.h"
#include "framework/base/ProcessEnd.h"
#include "framework/network/UrlForLog.h"

namespace {
const int kPushMsgType = 88005;
const int kDefaultShowSeconds = 8;
const int kDefaultForbidDays = 7;
const int kCornerMargin = 10;
// The product's web site, opened when the player is not beside this program (setting "siteUrl").
const char kSiteUrl[] = "https://www.vexo.tv";
// The player's program file, beside this program: the one go-and-see starts and the one whose
// running process holds push notices back.
const wchar_t kPlayerFile[] = L"PeluTV" VX_EXE_SUFFIX;

// Whether an OpenGL context can be made and used here (a display without GL, or the offscreen
// platform, has none).
bool openGlWorks() {
  QOpenGLContext context;
  if (!context.create()) return false;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
  context.doneCurrent();
  return true;
}

// Qt Quick draws with OpenGL unless told otherwise, and a page window that gets no GL context
// ends the process. Without GL the pages are drawn in software. A backend chosen from outside
// (QT_QUICK_BACKEND) stands. Runs before the first page window is made.
void chooseSceneGraphBackend() {
  static bool chosen = false;
  if (chosen) return;
  chosen = true;
  if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QMLSCENE_DEVICE") ||
      !QQuickWindow::sceneGraphBackend().isEmpty())
    return;
  if (openGlWorks()) return;
  LOG_INFO("no OpenGL context on platform %s, pages are drawn in software",
           QGuiApplication::platformName().toUtf8().constData());
  QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}
}  // namespace

Application* Application::instance() {
  static Application app;
  static vxprocess::SingletonEnd end;
  return &app;
}

Application::~Application() = default;

void Application::exec(const QString& message) {
  LOG_INFO("enter bubble.exe");
  strMessage = message;
  if (!checkIfCanShow()) {
    exitLater(kNothingShownExitMs);
    return;
  }
  if (!createBubbleWindow()) exitLater(kNothingShownExitMs);
}

void Application::exitLater(int ms) {
  // An exit for a window goes with that window; without one it is the program's.
  QObject* owner = pBubbleWidget ? static_cast<QObject*>(pBubbleWidget) : this;
  QTimer::singleShot(ms, owner, [this] { exitProgram(); });
}

bool Application::checkIfCanShow() {
  VexoAppIniCfg* cfg = VexoAppIniCfg::getInstance();
  if (!cfg->isPushSwitchOpen()) {
    LOG_INFO("推送设置关闭，消息被拦截");
    return false;
  }
  // The stamp is read as a 64-bit number so that stamps past 2038 compare correctly.
  long long stamp = 0;
  const CStringT<wchar_t> stampText =
      CommonUtil::readAppReg(L"pushforbidtimestamp", L"Software\\VEXOPCC", HKEY_CURRENT_USER);
  if (stampText.GetLength() > 0) {
    stamp = std::strtoll(QString::fromWCharArray(stampText.GetString()).toUtf8().constData(), nullptr, 10);
  }
  const long long now = QDateTime::currentSecsSinceEpoch();
  // A stamp ahead of the clock (written by a wrong clock, or the clock set back since) counts as none.
  if (stamp > now) {
    LOG_INFO("don't-show stamp %lld lies after the time now %lld, not counted", stamp, now);
    stamp = 0;
  }
  const QString interval = cfg->getPushForbidInterval();
  LOG_INFO("暂不显示时间范围：%s天", interval.toUtf8().constData());
  unsigned long long days = interval.toUInt(nullptr, 10);
  if (days == 0 || days > static_cast<unsigned long long>(INT_MAX)) days = kDefaultForbidDays;
  const long long limit = static_cast<long long>(days) * 86400;
  if (now - stamp > limit) return true;
  LOG_INFO("处于暂不显示时间范围，不显示");
  return false;
}

BubbleType Application::getBubbleType(QString& pageUrl) {
  if (strMessage.isEmpty()) return BubbleType::None;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(strMessage.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return BubbleType::None;
  const QJsonObject root = doc.object();
  nMsgType = 0;
  nMsgType = JsonFieldRule::intField(root, "msg_type", 0);
  if (nMsgType == 0) return BubbleType::None;
  if (nMsgType != kPushMsgType) {
    pageUrl = "qrc:/src/ui/MainFrame.qml";
    return BubbleType::MainFrame;
  }
  if (ProcessUtil::IsProcessRunningByFile(kPlayerFile)) {
    LOG_INFO("PeluTV正在运行，跳过");
    return BubbleType::None;
  }
  const QJsonValue data = root.value("data");
  // Without its data a push has nothing to show and nothing that would close its page.
  if (!data.isObject()) {
    LOG_INFO("push without data, nothing to show");
    return BubbleType::None;
  }
  if (!JsonFieldRule::textField(data.toObject(), "image").isEmpty()) {
    pageUrl = "qrc:/src/ui/PushImage.qml";
    return BubbleType::PushImage;
  }
  pageUrl = "qrc:/src/ui/PushText.qml";
  return BubbleType::PushText;
}

bool Application::createBubbleWindow() {
  QString pageUrl;
  const BubbleType type = getBubbleType(pageUrl);
  nBubbleType = static_cast<int>(type);
  if (pageUrl.isEmpty()) return false;

  m_coverShown = false;
  m_exiting = false;
  pBubbleWidget = new BubbleWidget();
  connect(pBubbleWidget, &BubbleWidget::exitApp, this, &Application::exitProgram);
  pBubbleWidget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  pBubbleWidget->setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(pBubbleWidget);
  layout->setContentsMargins(0, 0, 0, 0);
  chooseSceneGraphBackend();
  auto* view = new QQuickWidget(pBubbleWidget);
  view->setClearColor(Qt::transparent);
  view->setResizeMode(QQuickWidget::SizeRootObjectToView);
  // A page that cannot be drawn ends the program with its cause in the log (not connected, Qt
  // would end the process on the spot).
  connect(view, &QQuickWidget::sceneGraphError, this,
          [this, reported = false](QQuickWindow::SceneGraphError, const QString& message) mutable {
            if (reported) return;
            reported = true;
            LOG_ERROR("page cannot be shown: %s", UrlForLog::text(message).toUtf8().constData());
            exitLater(0);
          });

  // Pictures come from the web only, bounded, and decoded at the size they are shown.
  static NoticePictures::Factory pictures;
  view->engine()->setNetworkAccessManagerFactory(&pictures);
  fillBubbleContent(view, type);
  if (m_exiting) return true;

  view->setSource(QUrl(pageUrl));
  view->show();
  layout->addWidget(view);

  if (QQuickItem* root = view->rootObject()) {
    // Pages declare only the signals they raise; a missing one simply stays unconnected.
    static const char* const kConnections[][2] = {
        {"qmlOpenTV()", "openTV()"},
        {"qmlExit()", "exitProgram()"},
        {"qmlNoShow()", "noShowBubble()"},
        {"qmlShow()", "onPushShowComplete()"},
        {"qmlClickBubble()", "clickedBubble()"},
        {"qmlClickPushImg()", "clickedPushImg()"},
    };
    const QMetaObject* meta = root->metaObject();
    for (const auto& c : kConnections) {
      if (meta->indexOfSignal(c[0]) < 0) continue;
      connect(root, (QByteArray("2") + c[0]).constData(), this, (QByteArray("1") + c[1]).constData());
    }
  }

  pBubbleWidget->show();
  pBubbleWidget->activateWindow();
  pBubbleWidget->raise();
  pBubbleWidget->setFocus();
  moveToCorner();
  watchPage(view, type);
  return true;
}

void Application::watchPage(QQuickWidget* view, BubbleType type) {
  if (view->status() == QQuickWidget::Error || !view->rootObject()) {
    LOG_ERROR("page failed to load: %s", UrlForLog::url(view->source()).toUtf8().constData());
    exitLater(kNothingShownExitMs);
    return;
  }
  const char* cover = type == BubbleType::MainFrame   ? "strbookimgurl"
                      : type == BubbleType::PushImage ? "strimgurl"
                                                      : nullptr;
  if (!cover) return;
  // These pages become visible only once their cover picture has loaded.
  if (view->rootContext()->contextProperty(cover).toString().isEmpty()) {
    LOG_ERROR("no cover picture, nothing to show");
    exitLater(0);
    return;
  }
  // The limit belongs to this window and goes with it.
  QTimer::singleShot(kCoverLoadLimitMs, pBubbleWidget, [this] {
    if (m_coverShown || m_exiting) return;
    LOG_ERROR("cover picture not loaded in %d ms", kCoverLoadLimitMs);
    exitProgram();
  });
}

void Application::startCloseTimer() {
  if (!pBubbleWidget) return;
  pBubbleWidget->activateWindow();
  pBubbleWidget->startCloseTimer(nShowTime == 0 ? kDefaultShowSeconds : nShowTime);
}

void Application::moveToCorner() {
  if (!pBubbleWidget) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = pBubbleWidget->size();
  const int x = area.x() + area.width() - size.width() - kCornerMargin;
  const int y = nBubbleType == static_cast<int>(BubbleType::MainFrame)
                    ? kCornerMargin
                    : area.y() + area.height() - size.height() - kCornerMargin;
  pBubbleWidget->move(x, y);
}

void Application::exitProgram() {
  LOG_INFO("exitProgram");
  m_exiting = true;
  // The window and its page engine go while the event loop still runs; the loop ends after that.
  if (pBubbleWidget) {
    pBubbleWidget->hide();
    pBubbleWidget->deleteLater();
    pBubbleWidget = nullptr;
  }
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

bool Application::exitRequested() const { return m_exiting; }

QString Application::msgIdText() const { return QStringLiteral("msgid=%1").arg(nMsgId); }

void Application::onPushShowComplete() {
  m_coverShown = true;
  startCloseTimer();
  VxReportBubbleData* report = VxReportBubbleData::getInstance();
  report->reportShowEvent("sys_pushImg", "c_pushpop", msgIdText());
  report->reportPVEvent("sys_pushImg", msgIdText());
}

void Application::openTV() {
  QString player = PathUtil::getModulePath();
  PathUtil::pathAddBackslash(player);
  player += QString::fromWCharArray(kPlayerFile);
  const std::wstring playerPath = player.toStdWString();
  if (!PathFileExistsW(playerPath.c_str())) {
    LOG_INFO("没有找到vexo,打开网页");
    const std::wstring site =
        VexoAppIniCfg::getInstance()->getSettingsValue(QStringLiteral("siteUrl"), kSiteUrl).trimmed().toStdWString();
    ShellExecuteW(nullptr, L"open", site.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  LOG_INFO("start player, cmd = %s", UrlForLog::text(strPlayerCmd).toUtf8().constData());
  // The link, when there is one, is the player's one argument.
  const std::wstring playerArgs =
      strPlayerCmd.isEmpty() ? std::wstring() : ProcessUtil::quoteArgument(strPlayerCmd.toStdWString());
  CommonUtil::runApp(playerPath.c_str(), playerArgs.c_str(), 0, SW_SHOWNORMAL, 0);
  if (nMsgId != 0) VxReportBubbleData::getInstance()->reportClickEvent("点击去看看", "sys_pushImg", "mc_see", msgIdText());
  exitProgram();
}

void Application::noShowBubble() {
  const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
  LOG_INFO("push推送，设置近期不再展示,时间戳：%s", now.toUtf8().constData());
  CommonUtil::setAppReg(L"pushforbidtimestamp", CStringT<wchar_t>(now.toStdWString().c_str()), L"Software\\VEXOPCC",
                        HKEY_CURRENT_USER);
  VxReportBubbleData::getInstance()->reportClickEvent("点击近期不再显示", "sys_pushText", "mc_notshow ", msgIdText());
  exitProgram();
}

void Application::clickedBubble() {
  VxReportBubbleData::getInstance()->reportClickEvent("点击push弹框", "sys_pushImg", "mc_box", msgIdText());
}

void Application::clickedPushImg() {
  VxReportBubbleData::getInstance()->reportClickEvent("点击push图片", "sys_pushImg", "mc_img", msgIdText());
}
