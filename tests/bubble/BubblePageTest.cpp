// The notice window and its pages inside the test process.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QTimer>
#include <climits>
#include <functional>

#include "Application.h"
#include "BubbleWidget.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

namespace {

// Counts the emissions of one signal, given by its SIGNAL() text or as a member pointer.
class SignalCounter : public QObject {
  Q_OBJECT

 public:
  SignalCounter(QObject* sender, const char* signal) { connect(sender, signal, this, SLOT(hit())); }
  template <typename Signal>
  SignalCounter(typename QtPrivate::FunctionPointer<Signal>::Object* sender, Signal signal) {
    connect(sender, signal, this, &SignalCounter::hit);
  }
  int count() const { return m_count; }

 public slots:
  void hit() { ++m_count; }

 private:
  int m_count = 0;
};

// A picture of the given size, drawn here so the pages have something to load.
QByteArray pictureBytes(int w, int h, QColor from, QColor to) {
  QImage image(w, h, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, w, h);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(QPen(QColor(255, 255, 255, 160), 3));
  for (int i = 1; i < 5; ++i) painter.drawEllipse(QPoint(w * 2 / 3, h / 2), i * h / 10, i * h / 10);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void collectTexts(QQuickItem* item, QStringList& out) {
  const QVariant text = item->property("text");
  if (text.isValid() && !text.toString().isEmpty()) out << text.toString();
  for (QQuickItem* child : item->childItems()) collectTexts(child, out);
}

class BubblePageTest : public vxtest::LoggedTest {
 protected:
  BubblePageTest() : LoggedTest("bubbles") {}

  void SetUp() override {
    LoggedTest::SetUp();
    ASSERT_TRUE(m_server.start());
    m_server.setRoute(
        "/cover.png",
        vxtest::HttpResponse::text(200, pictureBytes(640, 360, QColor("#3a1c71"), QColor("#ffaf7b")), "image/png"));
    m_server.setRoute("/book.png", vxtest::HttpResponse::text(
                                       200, pictureBytes(252, 140, QColor("#0f2027"), QColor("#2c9ad1")), "image/png"));
    m_server.setRoute("/tag.png", vxtest::HttpResponse::text(
                                      200, pictureBytes(56, 32, QColor("#ff5f00"), QColor("#ffd000")), "image/png"));
    m_server.setRoute("/missing.png", vxtest::HttpResponse::text(404, "no"));
  }
  void TearDown() override {
    Application* app = Application::instance();
    delete app->pBubbleWidget;
    app->pBubbleWidget = nullptr;
    LoggedTest::TearDown();
  }

  QString url(const char* path) const { return m_server.url(path).toString(); }

  // Builds the window for the notice; the page is loaded when this returns.
  QQuickWidget* show(const QString& notice) {
    Application* app = Application::instance();
    delete app->pBubbleWidget;
    app->pBubbleWidget = nullptr;
    app->strMessage = notice;
    app->nShowTime = 0;
    if (!app->createBubbleWindow()) return nullptr;
    return app->pBubbleWidget->findChild<QQuickWidget*>();
  }
  static QQuickItem* root(QQuickWidget* view) { return view->rootObject(); }
  static bool coverShown(QQuickWidget* view) {
    return vxtest::waitUntil([view] { return view->rootObject() && view->rootObject()->isVisible(); }, 10000);
  }
  static void click(QQuickWidget* view, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(view, &release);
  }
  // Which page signals reach which slots of Application (disconnect answers whether the link existed).
  static QStringList connections(QQuickItem* root) {
    static const char* const kPairs[][2] = {
        {"qmlOpenTV()", "openTV()"},
        {"qmlExit()", "exitProgram()"},
        {"qmlNoShow()", "noShowBubble()"},
        {"qmlShow()", "onPushShowComplete()"},
        {"qmlClickBubble()", "clickedBubble()"},
        {"qmlClickPushImg()", "clickedPushImg()"},
    };
    QStringList linked;
    for (const auto& p : kPairs) {
      if (root->metaObject()->indexOfSignal(p[0]) < 0) continue;
      if (QObject::disconnect(root, (QByteArray("2") + p[0]).constData(), Application::instance(),
                              (QByteArray("1") + p[1]).constData())) {
        linked << p[1];
        QObject::connect(root, (QByteArray("2") + p[0]).constData(), Application::instance(),
                         (QByteArray("1") + p[1]).constData());
      }
    }
    return linked;
  }

  // The exit step would end this test process's event loop for good: the page's exit signal is
  // counted instead (its link to the exit step is checked by connections()).
  static void detachExit(QQuickWidget* view) {
    QObject::disconnect(view->rootObject(), SIGNAL(qmlExit()), Application::instance(), SLOT(exitProgram()));
  }

  vxtest::TestHttpServer m_server;
};

TEST_F(BubblePageTest, TextPageShowsItsTextsAndStartsTheCloseTimer) {
  QQuickWidget* view = show(R"({"msg_type":88005,"data":{"title":"标题一","content":"正文内容","id":"77"}})");
  ASSERT_TRUE(view);
  Application* app = Application::instance();
  EXPECT_EQ(app->nBubbleType, static_cast<int>(BubbleType::PushText));
  EXPECT_EQ(app->nMsgId, 77);
  ASSERT_TRUE(root(view));
  EXPECT_TRUE(root(view)->isVisible());
  EXPECT_EQ(app->pBubbleWidget->size(), QSize(460, 148));
  QStringList texts;
  collectTexts(root(view), texts);
  EXPECT_TRUE(texts.contains("标题一"));
  EXPECT_TRUE(texts.contains("正文内容"));
  EXPECT_TRUE(texts.contains("今日要闻"));
  ASSERT_TRUE(app->pBubbleWidget->pCloseTimer);
  EXPECT_TRUE(app->pBubbleWidget->pCloseTimer->isActive());
  EXPECT_EQ(app->pBubbleWidget->pCloseTimer->interval(), 8000);
  EXPECT_EQ(connections(root(view)),
            (QStringList{"exitProgram()", "noShowBubble()", "onPushShowComplete()", "clickedBubble()"}));

  detachExit(view);
  SignalCounter clickBubble(root(view), SIGNAL(qmlClickBubble()));
  SignalCounter noShow(root(view), SIGNAL(qmlNoShow()));
  SignalCounter exitSignal(root(view), SIGNAL(qmlExit()));
  click(view, {100, 95});  // body text
  click(view, {360, 34});  // don't-show-again text
  EXPECT_EQ(clickBubble.count(), 1);
  EXPECT_EQ(noShow.count(), 1);
  click(view, {427, 33});  // close button
  EXPECT_EQ(exitSignal.count(), 1);
  EXPECT_EQ(clickBubble.count(), 1);
}

TEST_F(BubblePageTest, PicturePageAppearsWhenItsCoverLoads) {
  QQuickWidget* view = show(
      QString(R"({"msg_type":88005,"data":{"title":"标题","image":"%1","content":"正文"}})").arg(url("/cover.png")));
  ASSERT_TRUE(view);
  Application* app = Application::instance();
  EXPECT_EQ(app->nBubbleType, static_cast<int>(BubbleType::PushImage));
  EXPECT_FALSE(app->pBubbleWidget->pCloseTimer && app->pBubbleWidget->pCloseTimer->isActive());
  ASSERT_TRUE(coverShown(view));
  // The cover's arrival starts the close timer.
  ASSERT_TRUE(app->pBubbleWidget->pCloseTimer);
  EXPECT_TRUE(app->pBubbleWidget->pCloseTimer->isActive());
  EXPECT_EQ(app->pBubbleWidget->size(), QSize(320, 383));
  EXPECT_EQ(connections(root(view)), (QStringList{"openTV()", "exitProgram()", "noShowBubble()", "onPushShowComplete()",
                                                  "clickedBubble()", "clickedPushImg()"}));

  // No tag logo: the body sits at y 250.
  QQuickItem* body = nullptr;
  for (QQuickItem* child : root(view)->childItems()) {
    if (child->property("text").toString() == "正文") body = child;
  }
  ASSERT_TRUE(body);
  EXPECT_EQ(body->y(), 250);

  detachExit(view);
  SignalCounter pushImg(root(view), SIGNAL(qmlClickPushImg()));
  SignalCounter clickBubble(root(view), SIGNAL(qmlClickBubble()));
  SignalCounter exitSpy(root(view), SIGNAL(qmlExit()));
  SignalCounter openTv(root(view), SIGNAL(qmlOpenTV()));
  click(view, {60, 100});   // picture
  click(view, {160, 300});  // body area
  click(view, {160, 349});  // go-and-see
  click(view, {293, 27});   // close button on the picture
  EXPECT_EQ(pushImg.count(), 1);
  EXPECT_EQ(clickBubble.count(), 1);
  EXPECT_EQ(openTv.count(), 1);
  EXPECT_EQ(exitSpy.count(), 1);
}

TEST_F(BubblePageTest, TagRowShowsWithItsLogo) {
  QQuickWidget* view =
      show(QString(R"({"msg_type":88005,"data":{"image":"%1","tipImage":"%2","tipContent":"独播","content":"正文"}})")
               .arg(url("/cover.png"), url("/tag.png")));
  ASSERT_TRUE(view);
  ASSERT_TRUE(coverShown(view));
  QQuickItem* body = nullptr;
  for (QQuickItem* child : root(view)->childItems()) {
    if (child->property("text").toString() == "正文") body = child;
  }
  ASSERT_TRUE(body);
  EXPECT_TRUE(vxtest::waitUntil([body] { return body->y() == 271; }, 10000));
}

TEST_F(BubblePageTest, MainFramePageShowsTheBookedTitle) {
  QQuickWidget* view =
      show(QString(R"({"msg_type":"20002","data":{"list":[{"title":"长安","img":"%1"}]}})").arg(url("/book.png")));
  ASSERT_TRUE(view);
  EXPECT_EQ(Application::instance()->nBubbleType, static_cast<int>(BubbleType::MainFrame));
  ASSERT_TRUE(coverShown(view));
  EXPECT_EQ(Application::instance()->pBubbleWidget->size(), QSize(320, 70));
  QStringList texts;
  collectTexts(root(view), texts);
  EXPECT_TRUE(texts.contains("PeluTV新片上线"));
  EXPECT_TRUE(texts.contains("您预约的《长安》开播啦"));
  EXPECT_EQ(connections(root(view)),
            (QStringList{"openTV()", "exitProgram()", "noShowBubble()", "onPushShowComplete()"}));
  SignalCounter openTv(root(view), SIGNAL(qmlOpenTV()));
  click(view, {200, 55});
  click(view, {60, 10});  // upper part of the picture takes the click and does nothing
  EXPECT_EQ(openTv.count(), 1);
}

TEST_F(BubblePageTest, FailedCoverEndsTheProgram) {
  QQuickWidget* view = show(QString(R"({"msg_type":21001,"data":{"title":"t","img":"%1"}})").arg(url("/missing.png")));
  ASSERT_TRUE(view);
  detachExit(view);
  SignalCounter exitSignal(root(view), SIGNAL(qmlExit()));
  EXPECT_TRUE(vxtest::waitUntil([&] { return exitSignal.count() == 1; }, 10000));
  EXPECT_FALSE(root(view)->isVisible());
}

TEST(BubbleWidgetTest, CloseTimerFollowsThePointer) {
  BubbleWidget widget;
  SignalCounter exitSpy(&widget, &BubbleWidget::exitApp);
  widget.startCloseTimer(30);
  ASSERT_TRUE(widget.pCloseTimer);
  EXPECT_EQ(widget.pCloseTimer->interval(), 30000);
  EXPECT_TRUE(widget.pCloseTimer->isActive());

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&widget, &enter);
  EXPECT_FALSE(widget.pCloseTimer->isActive());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &leave);
  EXPECT_TRUE(widget.pCloseTimer->isActive());
  EXPECT_EQ(widget.pCloseTimer->interval(), 8000);

  widget.startCloseTimer(-1);
  EXPECT_FALSE(widget.pCloseTimer->isActive());
  widget.startCloseTimer(INT_MAX);
  EXPECT_TRUE(widget.pCloseTimer->isActive());
  EXPECT_EQ(widget.pCloseTimer->interval(), INT_MAX);

  widget.startCloseTimer(0);
  EXPECT_TRUE(widget.pCloseTimer->isActive());
  EXPECT_EQ(widget.pCloseTimer->interval(), 0);
  EXPECT_TRUE(vxtest::waitUntil([&] { return exitSpy.count() >= 1; }));
}

TEST(BubbleWidgetTest, LeavingStartsATimerWhenNoneRan) {
  BubbleWidget widget;
  EXPECT_FALSE(widget.pCloseTimer);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &leave);
  ASSERT_TRUE(widget.pCloseTimer);
  EXPECT_TRUE(widget.pCloseTimer->isActive());
  EXPECT_EQ(widget.pCloseTimer->interval(), 8000);
}

// Under Xvfb (1920 x 1080, no task bar): placement and PNGs of the three pages.
class BubbleScreenshot : public BubblePageTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    BubblePageTest::SetUp();
  }
  void save(QQuickWidget* view, const char* name) {
    const QString dir = qEnvironmentVariable("VX_SCREENSHOT_DIR", "screenshots");
    QDir().mkpath(dir);
    ASSERT_TRUE(vxtest::waitUntil([view] { return view->quickWindow()->isExposed() || view->isVisible(); }));
    vxtest::waitUntil([] { return false; }, 300);  // let the page finish drawing
    const QImage image = view->grabFramebuffer();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(dir + "/" + name, "PNG"));
  }
};

TEST_F(BubbleScreenshot, PagesAtTheScreenEdge) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(area, QRect(0, 0, 1920, 1080));

  QQuickWidget* view = show(QString(R"({"msg_type":21001,"data":{"title":"《长安十二时辰》更新了",)"
                                    R"("desc":"第24集：长安城的最后一夜，张小敬能否力挽狂澜？","img":"%1"}})")
                                .arg(url("/book.png")));
  ASSERT_TRUE(view);
  ASSERT_TRUE(coverShown(view));
  EXPECT_EQ(Application::instance()->pBubbleWidget->pos(), QPoint(1590, 10));
  save(view, "bubble_mainframe.png");

  view = show(R"({"msg_type":88005,"data":{"id":1201,"title":"台风“海葵”今晚登陆，沿海地区注意防范",)"
              R"("content":"气象台发布台风橙色预警，预计今晚至明晨在福建沿海登陆，请关注最新消息。"}})");
  ASSERT_TRUE(view);
  EXPECT_EQ(Application::instance()->pBubbleWidget->pos(), QPoint(1450, 922));
  save(view, "bubble_pushtext.png");

  view = show(QString(R"({"msg_type":88005,"data":{"id":1202,"title":"周末影院：星际穿越",)"
                      R"("image":"%1","tipImage":"%2","tipContent":"独家首播",)"
                      R"("content":"诺兰经典科幻巨作重磅回归，带你穿越虫洞，探索宇宙尽头的爱与希望。"}})")
                  .arg(url("/cover.png"), url("/tag.png")));
  ASSERT_TRUE(view);
  ASSERT_TRUE(coverShown(view));
  EXPECT_EQ(Application::instance()->pBubbleWidget->pos(), QPoint(1590, 1080 - 383 - 10));
  save(view, "bubble_pushimage.png");
}

}  // namespace

#include "BubblePageTest.moc"
