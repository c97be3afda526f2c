#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>

#include "VipTest.h"
#include "framework/widget/CommonLoading.h"

using namespace viptest;

namespace {

// The overlay's input region without its 2-pixel frame: the area that catches the mouse inside.
QRegion innerInput(QWidget* overlay) {
  return overlay->mask().intersected(overlay->rect().adjusted(2, 2, -2, -2));
}

QByteArray bridgeScript() {
  QFile f(QCoreApplication::applicationDirPath() + "/webres/html/js/jsbridge_mac.js");
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(VipTest, LoadsAsVexoPluginWithItsDeclaration) {
  const QJsonObject meta = host->metaData();
  EXPECT_EQ(meta.value("IID").toString(), "Vexo.Plugin.Interface");
  EXPECT_EQ(meta.value("className").toString(), "VipPlugin");
  const QJsonObject data = meta.value("MetaData").toObject();
  EXPECT_EQ(data.value("date").toString(), "2024/10/21");
  EXPECT_EQ(data.value("dependencies").toArray(), QJsonArray());
  EXPECT_EQ(data.value("des").toString(), QString::fromUtf8("这是一个插件A，按此方法加载插件B、C等"));
  EXPECT_EQ(data.value("level").toDouble(), 20);
  EXPECT_EQ(data.value("name").toString(), "vip_plugin");
  EXPECT_EQ(data.value("version").toString(), "1.0.0");
  EXPECT_TRUE(data.value("author").isString());

  QObject* instance = host->instance();
  EXPECT_EQ(instance->qt_metacast("VipPlugin"), static_cast<void*>(instance));
  EXPECT_EQ(instance->qt_metacast("VXPluginInterface"), static_cast<void*>(host->plugin()));
  EXPECT_EQ(instance->qt_metacast("Vexo.Plugin.Interface"), static_cast<void*>(host->plugin()));
  EXPECT_EQ(instance->qt_metacast("QWidget"), nullptr);
  EXPECT_TRUE(host->plugin()->valid);

  // The state answer does not change with a window.
  for (bool withWindow : {false, true}) {
    SCOPED_TRACE(withWindow);
    if (withWindow) host->create(params("https://vip.example/"));
    const QPair<int, QVariant> state = host->plugin()->queryState();
    EXPECT_EQ(state.first, 1);
    EXPECT_FALSE(state.second.isValid());
  }
}

TEST_F(VipTest, CreateShowsLoadingWindowWithOverlayUntilMainFrameEnds) {
  host->create(params("https://vip.example/page", "#202020"));
  QWidget* w = window();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(overlay(), nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(overlay()->isVisible());
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("PeluTV会员页"));
  EXPECT_EQ(w->windowFlags() & ~Qt::Window, Qt::FramelessWindowHint);
  EXPECT_FALSE(w->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_EQ(w->styleSheet(), "background-color: #202020;");
  EXPECT_TRUE(overlay()->windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(overlay()->parentWidget(), w);
  // Centred, and the overlay lies exactly over it.
  EXPECT_EQ(w->frameGeometry().center(), w->screen()->availableGeometry().center());
  EXPECT_EQ(overlay()->geometry(), w->geometry());

  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(view()->url(), "https://vip.example/page");
  EXPECT_EQ(view()->setting().windowlessFrameRate(), 60);
  EXPECT_EQ(view()->setting().backgroundColor(), QColor(Qt::transparent));
  EXPECT_EQ(page(), 0);

  // Every frame that starts loading gets the bridge script; a sub-frame's load end already shows the page.
  view()->raiseLoadStart(7, false);
  view()->raiseLoadStart(1, true);
  ASSERT_EQ(view()->scripts().size(), 2);
  EXPECT_EQ(view()->scripts()[0].frameId, 7);
  EXPECT_EQ(view()->scripts()[1].frameId, 1);
  EXPECT_EQ(view()->scripts()[1].code.toUtf8(), bridgeScript());
  EXPECT_TRUE(view()->scripts()[1].url.isEmpty());
  EXPECT_EQ(page(), 0);
  view()->raiseLoadEnd(7, false, 404);
  EXPECT_EQ(page(), 1);
  EXPECT_FALSE(w->findChild<CommonLoading*>()->isVisible());

  const QByteArray size = QByteArray::number(QString::fromUtf8(bridgeScript()).size());
  EXPECT_EQ(countLines("info", "VipWindow::onCefViewLoadStartEvt", "out size = " + size), 2);
  EXPECT_EQ(countLines("info", "VipWindow::onCefViewLoadStartEvt", "executeJavascript jsbridge_mac, suc = 1"), 2);
  view()->setExecuteResult(false);
  view()->raiseLoadStart(1, true);
  EXPECT_EQ(countLines("info", "VipWindow::onCefViewLoadStartEvt", "executeJavascript jsbridge_mac, suc = 0"), 1);
}

TEST_F(VipTest, PageActionsReachTheHostAsMessages) {
  host->create(params("https://vip.example/"));
  ASSERT_NE(view(), nullptr);

  // Login: the page's whole argument object as indented JSON, the handled flag left as it was.
  const QJsonObject login{{"action", "open"}, {"type", "login"}, {"from", "vip"}};
  EXPECT_FALSE(view()->raisePageCall("windowOperation", {login.toVariantMap()}));
  ASSERT_TRUE(waitForMessages(1));
  const VXPluginMetaData open = host->messages[0];
  EXPECT_EQ(open.source, "vip_plugin");
  EXPECT_EQ(open.target, "login_plugin");
  EXPECT_EQ(open.managerAction, 10001);
  EXPECT_EQ(open.pluginAction, 6001);
  EXPECT_EQ(open.data, QString::fromUtf8(QJsonDocument(login).toJson(QJsonDocument::Indented)));
  EXPECT_TRUE(open.extras.isEmpty());
  EXPECT_EQ(open.extraCode, -1);

  // Taken without effect: another type, a number as type, none.
  for (const QJsonValue& type : {QJsonValue("register"), QJsonValue(5), QJsonValue()}) {
    QJsonObject arg{{"action", "open"}};
    if (!type.isUndefined()) arg["type"] = type;
    EXPECT_FALSE(view()->raisePageCall("windowOperation", {arg.toVariantMap()}));
  }
  // Not this delegate's (the module name differs in case): the bridge carries it out, no message.
  EXPECT_TRUE(view()->raisePageCall("WindowOperation", {QVariantMap{{"action", "close"}}}));

  EXPECT_FALSE(view()->raisePageCall("windowOperation", {QVariantMap{{"action", "close"}}}));
  ASSERT_TRUE(waitForMessages(2));
  QApplication::processEvents();
  ASSERT_EQ(host->messages.size(), 2);
  const VXPluginMetaData close = host->messages[1];
  EXPECT_TRUE(close.source.isEmpty());
  EXPECT_EQ(close.target, "vip_plugin");
  EXPECT_EQ(close.managerAction, 10003);
  EXPECT_TRUE(close.data.isEmpty());
  EXPECT_TRUE(close.extras.isEmpty());
  EXPECT_TRUE(close.extraText.isEmpty());
  EXPECT_EQ(close.extraCode, -1);
  EXPECT_TRUE(window()->isVisible());

  // The user closes the window: it hides, stays, and the host hears the close request.
  window()->close();
  EXPECT_FALSE(window()->isVisible());
  ASSERT_TRUE(waitForMessages(3));
  EXPECT_EQ(host->messages[2].managerAction, 10003);
  EXPECT_EQ(host->messages[2].target, "vip_plugin");
  EXPECT_NE(window(), nullptr);
}

TEST_F(VipTest, HostMessageBringsTheWindowToFront) {
  host->bringToFront();  // no window yet: the log line only
  EXPECT_EQ(window(), nullptr);
  host->create(params("https://vip.example/"));
  window()->close();
  ASSERT_FALSE(window()->isVisible());

  VXPluginMetaData other;
  other.pluginAction = 7002;
  host->plugin()->rcvMsg(other);
  EXPECT_FALSE(window()->isVisible());
  host->bringToFront();
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(countLines("info", "VipPlugin::rcvMsg", "rcvMsg managerAction=0,pluginAction=7001, data ="), 2);

  host->destroy();  // only logs
  EXPECT_NE(window(), nullptr);
  host->closeWindow();
  QApplication::processEvents();
  EXPECT_EQ(window(), nullptr);
  EXPECT_EQ(overlay(), nullptr);
  host->bringToFront();
  EXPECT_EQ(window(), nullptr);
  host->closeWindow();
}

TEST_F(VipTest, PageCallsAndEventsGoThroughTheBridgeUnderVipCef) {
  host->create(params("https://vip.example/"));
  VXCefDelegateMgr* mgr = VXCefDelegateMgr::getInstance();
  EXPECT_EQ(mgr->getContainerWidget("vipCef"), window());

  // A window action the delegate does not take goes to the bridge's window module.
  EXPECT_TRUE(view()->raisePageCall("windowOperation", {QVariantMap{{"action", "minimize"}}}));
  EXPECT_TRUE(window()->isMinimized());

  const QJsonObject body{{"code", 0}, {"data", "x"}};
  EXPECT_TRUE(mgr->notifyH5("vipCef", "userInfoChange", body, true));
  ASSERT_EQ(view()->pageEvents().size(), 1);
  EXPECT_EQ(view()->pageEvents()[0].event, "userInfoChange");
  EXPECT_EQ(view()->pageEvents()[0].body, body);
  EXPECT_TRUE(view()->pageEvents()[0].flag);

  host->closeWindow();
  EXPECT_EQ(mgr->getContainerWidget("vipCef"), nullptr);
  EXPECT_FALSE(mgr->notifyH5("vipCef", "userInfoChange", body, true));
}

TEST_F(VipTest, SecondCreateReplacesTheFirstWindow) {
  host->create(params("https://vip.example/one"));
  QPointer<QWidget> first = window();
  QPointer<QWidget> firstOverlay = overlay();
  host->create(params("https://vip.example/two"));
  QApplication::processEvents();
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(firstOverlay.isNull());
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(view()->url(), "https://vip.example/two");
  // The new window's delegate holds the key, so its page gets the bridge's events.
  EXPECT_EQ(VXCefDelegateMgr::getInstance()->getContainerWidget("vipCef"), window());
  EXPECT_TRUE(VXCefDelegateMgr::getInstance()->notifyH5("vipCef", "e", {}, false));
  EXPECT_EQ(view()->pageEvents().size(), 1);
}

TEST_F(VipTest, ShowWindowReusesItsWindowAndScalesAgain) {
  vxplatform::setSystemDpi(144);
  host->showWindow(params("https://vip.example/a", "#111111"));
  QWidget* w = window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(overlay(), nullptr);
  w->resize(800, 600);
  host->showWindow(params("https://vip.example/b", "16"));
  EXPECT_EQ(window(), w);
  EXPECT_EQ(w->size(), QSize(1200, 900));
  EXPECT_EQ(view()->url(), "https://vip.example/a");
  EXPECT_EQ(w->styleSheet(), "background-color: 16;");

  // Not JSON: nothing changes.
  host->showWindow("{not json");
  EXPECT_EQ(w->size(), QSize(1200, 900));

  host->closeWindow();

  // A create with parameters that are not JSON shows an empty window with its overlay.
  host->create("[1, 2");
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(view(), nullptr);
  EXPECT_NE(overlay(), nullptr);
}

TEST_F(VipTest, OverlayCatchesTheMouseOnlyOnTheDraggableAreaAndItsFrame) {
  host->create(params("https://vip.example/"));
  QWidget* o = overlay();
  ASSERT_NE(o, nullptr);
  // No region yet: only the frame.
  EXPECT_TRUE(innerInput(o).isEmpty());
  EXPECT_TRUE(o->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(o->mask().contains(QPoint(o->width() - 2, o->height() / 2)));

  struct Case {
    unsigned dpi;
    QRegion drag, noDrag, expected;
  };
  const Case cases[] = {
      {144, QRect(10, 10, 3, 3), QRegion(), QRect(15, 15, 4, 4)},
      {120, QRect(10, 10, 1, 20), QRegion(), QRect(12, 12, 1, 25)},
      {48, QRect(0, 0, 1, 1), QRegion(), QRegion()},
      {96, QRect(10, 10, 100, 30), QRect(40, 10, 20, 30), QRegion(10, 10, 30, 30) + QRegion(60, 10, 50, 30)},
      {96, QRegion(), QRect(10, 10, 100, 30), QRegion()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    vxplatform::setSystemDpi(c.dpi);
    view()->raiseDraggableRegions(c.drag, c.noDrag);
    EXPECT_EQ(innerInput(o), c.expected);
  }
}

TEST_F(VipTest, OverlayCarriesTheWindowAndFollowsMaximiseAndRestore) {
  host->create(params("https://vip.example/"));
  QWidget* w = window();
  QWidget* o = overlay();
  ASSERT_NE(o, nullptr);

  o->move(o->pos() + QPoint(30, 20));
  EXPECT_EQ(w->pos(), o->pos());
  o->resize(500, 400);
  EXPECT_EQ(w->size(), QSize(500, 400));
  EXPECT_EQ(countLines("info", "VipOverlayWidget::resizeEvent", "container resize, width = 500, height = 400"), 1);
  // The frame follows the new size.
  EXPECT_TRUE(o->mask().contains(QPoint(499, 399)));
  const QRect normal = o->geometry();

  // A right press and a left press outside the draggable area start nothing and change nothing.
  view()->raiseDraggableRegions(QRect(0, 0, 500, 40), QRect());
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(50, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(o, &right);
  QMouseEvent outside(QEvent::MouseButtonPress, QPointF(50, 200), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(o, &outside);
  EXPECT_EQ(o->geometry(), normal);

  host->raiseMaximize();
  ASSERT_TRUE(vxtest::waitUntil([&] { return o->isMaximized() && w->geometry() == o->geometry(); }));
  // Xvfb has no window manager to grow a maximised window; the offscreen platform does it itself.
  if (QGuiApplication::platformName() == "offscreen") {
    EXPECT_EQ(o->geometry(), o->screen()->availableGeometry());
  }
  host->raiseRestore();
  ASSERT_TRUE(vxtest::waitUntil([&] { return !o->isMaximized() && o->geometry() == normal; }));
  EXPECT_EQ(w->geometry(), normal);
}

TEST_F(VipTest, HostProgramRunsThePluginFromItsCommandLine) {
  struct Case {
    const char* name;
    QStringList steps;
    QList<QJsonObject> expected;  // lines after "loaded", compared on the members given
  };
  const QString create = "create=" + QString::fromUtf8(QJsonDocument(QJsonObject{{"url", "https://vip.example/"}})
                                                            .toJson(QJsonDocument::Compact));
  const Case cases[] = {
      {"login and close",
       {create, "state", "loadend", "state", "page=windowOperation|{\"action\":\"open\",\"type\":\"login\"}",
        "page=windowOperation|{\"action\":\"close\"}", "close", "query"},
       {QJsonObject{{"state", QJsonObject{{"window", QJsonObject{{"page", 0}, {"visible", true}}}}}},
        QJsonObject{{"state", QJsonObject{{"window", QJsonObject{{"page", 1}, {"visible", true}}}}}},
        QJsonObject{{"page", QJsonObject{{"handled", false}}}},
        QJsonObject{{"msg", QJsonObject{{"managerAction", 10001}, {"pluginAction", 6001}, {"target", "login_plugin"}}}},
        QJsonObject{{"page", QJsonObject{{"handled", false}}}},
        QJsonObject{{"msg", QJsonObject{{"managerAction", 10003}, {"target", "vip_plugin"}, {"source", ""}}}},
        QJsonObject{{"msg", QJsonObject{{"managerAction", 10003}, {"target", "vip_plugin"}}}},
        QJsonObject{{"query", QJsonObject{{"first", 1}, {"valid", false}}}}}},
      {"front and delete",
       {create, "close", "front", "state", "closeWindow", "state"},
       {QJsonObject{{"msg", QJsonObject{{"managerAction", 10003}}}},
        QJsonObject{{"state", QJsonObject{{"window", QJsonObject{{"visible", true}}}}}},
        QJsonObject{{"state", QJsonObject{}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VEXO_PLATFORM_ROOT", root());
    host.setProcessEnvironment(env);
    host.start(VX_VIP_HOST, QStringList{VX_VIP_PLUGIN} + c.steps);
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    QList<QByteArray> lines = host.readAllStandardOutput().split('\n');
    lines.removeAll(QByteArray());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(lines.takeFirst()).object().value("loaded").toObject().value("IID").toString(),
              "Vexo.Plugin.Interface");
    ASSERT_EQ(lines.size(), c.expected.size()) << lines.join('\n').toStdString();
    for (int i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(lines[i].toStdString());
      const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
      const QString kind = c.expected[i].keys().first();
      ASSERT_TRUE(line.contains(kind));
      const QJsonObject want = c.expected[i].value(kind).toObject();
      const QJsonObject got = line.value(kind).toObject();
      if (want.isEmpty()) {
        EXPECT_EQ(got, want);
      }
      for (const QString& key : want.keys()) {
        if (want.value(key).isObject()) {
          const QJsonObject part = got.value(key).toObject();
          for (const QString& k : want.value(key).toObject().keys()) EXPECT_EQ(part.value(k), want.value(key).toObject().value(k)) << k.toStdString();
        } else {
          EXPECT_EQ(got.value(key), want.value(key)) << key.toStdString();
        }
      }
    }
  }
}
