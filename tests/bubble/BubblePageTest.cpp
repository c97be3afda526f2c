// The notice window and its pages inside the test process.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QBuffer>
#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <functional>

#include "Application.h"
#include "BubbleWidget.h"
#include "framework/base/CommonDefine.h"
#include "framework/network/UrlForLog.h"
#include "framework/report/VxReportCore.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "vxplatform/testing/process.h"
#include "win/user.h"
#include "support/HostileHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/WaitAlive.h"

namespace {

// Counts the emissions of one signal, given by its SIGNAL() text or as a member pointer.
class SignalCounter : public QObject {
  Q_OBJECT

 public:
  // The text form looks the signal up by name at run time, which is what signals declared in QML
  // need, since they have no C++ member pointer. A name the sender lacks yields a Qt warning and a
  // count that stays 0, not a compile error.
  SignalCounter(QObject* sender, const char* signal) { connect(sender, signal, this, SLOT(hit())); }
  // Signal is deduced from the second argument alone; the sender's type then follows from it, so
  // the pair is checked at compile time. A SIGNAL() text is a plain const char*, for which this
  // template drops out and the constructor above is taken.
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
  // A new QImage holds undefined pixels. The gradient fill covers the whole rectangle, and the
  // callers' colours are opaque, so nothing undefined ends up in the picture.
  QImage image(w, h, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, w, h);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(QPen(QColor(255, 255, 255, 160), 3));
  // The four rings share a centre at two thirds of the width and grow by a tenth of the height.
  // For 640 x 360 the centre is (426, 180) and the radii are 36, 72, 108 and 144.
  for (int i = 1; i < 5; ++i) painter.drawEllipse(QPoint(w * 2 / 3, h / 2), i * h / 10, i * h / 10);
  // The painter has to let go of the image before it is saved, so that the drawing is complete.
  painter.end();
  QByteArray bytes;
  // The buffer writes straight into bytes, so the encoded PNG is there once save() is done. The
  // result of save() is not looked at.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Walks the visual tree depth first, a parent before its children, and appends each non-empty
// text. An item without a text property gives an invalid QVariant and adds nothing. Hidden items
// are collected too, so a text in the list does not prove that it is visible.
void collectTexts(QQuickItem* item, QStringList& out) {
  const QVariant text = item->property("text");
  if (text.isValid() && !text.toString().isEmpty()) out << text.toString();
  for (QQuickItem* child : item->childItems()) collectTexts(child, out);
}

// Fixture that drives the one Application object of the process: show() feeds it a notice and
// returns the page, and the tests then inspect or click that page. Since the object outlives each
// test, show() resets the fields it depends on and TearDown deletes the window. A test that clicks
// and has no use for the real exit calls detachExit() first; connections() has to come before
// that, as detachExit() removes some of the links it lists.
class BubblePageTest : public vxtest::LoggedTest {
 protected:
  // The settings file is opened once per process: on the process's root, not on a test's.
  static void SetUpTestSuite() { vxtest::openSettingsOnProcessRoot(); }

  BubblePageTest() : LoggedTest("bubbles") {}

  void SetUp() override {
    // The base fixture is set up first and torn down last, so the server routes and the window
    // exist only inside its lifetime.
    LoggedTest::SetUp();
    ASSERT_TRUE(m_server.start());
    m_server.setRoute(
        "/cover.png",
        vxtest::HttpResponse::text(200, pictureBytes(640, 360, QColor("#3a1c71"), QColor("#ffaf7b")), "image/png"));
    m_server.setRoute("/book.png", vxtest::HttpResponse::text(
                                       200, pictureBytes(252, 140, QColor("#0f2027"), QColor("#2c9ad1")), "image/png"));
    m_server.setRoute("/tag.png", vxtest::HttpResponse::text(
                                      200, pictureBytes(56, 32, QColor("#ff5f00"), QColor("#ffd000")), "image/png"));
    // A picture that fails to load, for the test of a cover that cannot be shown.
    m_server.setRoute("/missing.png", vxtest::HttpResponse::text(404, "no"));
  }
  void TearDown() override {
    Application* app = Application::instance();
    // Deleting null does nothing, so this also holds for tests whose window has already closed.
    // The pointer is cleared because the next show() deletes whatever it finds there.
    delete app->pBubbleWidget;
    app->pBubbleWidget = nullptr;
    LoggedTest::TearDown();
  }

  QString url(const char* path) const { return m_server.url(path).toString(); }

  // The notice's page; the program deletes its window when it ends, so the test holds it guarded.
  using View = QPointer<QQuickWidget>;

  // Builds the window for the notice; the page is loaded when this returns.
  View show(const QString& notice) {
    Application* app = Application::instance();
    // Tests call show() several times in a loop, so the former window goes first. Any View still
    // pointing into it turns null at this point.
    delete app->pBubbleWidget;
    app->pBubbleWidget = nullptr;
    app->strMessage = notice;
    app->nShowTime = 0;
    // The id, the show time and the player command belong to a single notice. Resetting them keeps
    // values of an earlier notice from being taken for results of this one.
    app->nMsgId = 0;
    app->strPlayerCmd.clear();
    // A null view stands for a window that was not built or that has no page widget. Callers
    // assert on the view before they touch its root object.
    if (!app->createBubbleWindow()) return nullptr;
    return app->pBubbleWidget->findChild<QQuickWidget*>();
  }
  static QQuickItem* root(QQuickWidget* view) { return view->rootObject(); }
  // A shown notice closes itself after its time: a test that waits on a busy machine before it acts holds the
  // notice open.
  static void holdOpen() {
    // Stops the timer that exists now and nothing more: a later startCloseTimer() runs it again.
    // On a page with a cover this has to be called after coverShown(), because the cover's arrival
    // is what starts the timer. Without a window or a timer it does nothing.
    BubbleWidget* widget = Application::instance()->pBubbleWidget;
    if (widget && widget->pCloseTimer) widget->pCloseTimer->stop();
  }
  // The page shows once its cover has loaded; a window that the program closed meanwhile fails the wait.
  static ::testing::AssertionResult coverShown(const View& view) {
    // Fails at once without a window. Otherwise the root item's visibility is polled for up to 10
    // s, through the guarded pointer itself, so a window deleted during the wait is noticed
    // instead of being read.
    if (!view) return ::testing::AssertionFailure() << "no window";
    return vxtest::waitWhileAlive(
        view, [&view] { return view->rootObject() && view->rootObject()->isVisible(); }, 10000);
  }
  static void click(QQuickWidget* view, QPoint at) {
    // A click is a press followed by a release at the same point, in the view's own coordinates.
    // The last button argument is the state after the event: left held for the press, none for the
    // release. sendEvent() returns after delivery, so counters can be read right after click().
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(view, &release);
  }
  // Which page signals reach which slots of Application (disconnect answers whether the link existed).
  static QStringList connections(QQuickItem* root) {
    // The result keeps the order of this table, so the expected lists in the tests have to follow
    // it as well.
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
      // Pages need not declare all of these signals. Skipping the missing ones avoids a Qt warning
      // and leaves them out of the result.
      if (root->metaObject()->indexOfSignal(p[0]) < 0) continue;
      // The digits are the prefixes that SIGNAL() and SLOT() put before their text; they are added
      // by hand because the names come from a table. Qt offers no direct query for a string-based
      // link, so the link is removed, and success tells that it was there.
      if (QObject::disconnect(root, (QByteArray("2") + p[0]).constData(), Application::instance(),
                              (QByteArray("1") + p[1]).constData())) {
        linked << p[1];
        // Puts the link back, so the page works as before once the list has been read.
        QObject::connect(root, (QByteArray("2") + p[0]).constData(), Application::instance(),
                         (QByteArray("1") + p[1]).constData());
      }
    }
    return linked;
  }

  // The exit step, and the actions that end with it, would end this test's event loop: the page's
  // signals are counted instead (their links are checked by connections()).
  static void detachExit(QQuickWidget* view) {
    // Takes away three links only: exit, go-and-see and don't-show-again. Clicks on the page or
    // the picture still reach Application and still send their reports. Counters connected to the
    // same signals are not affected, since each disconnect names its receiver and slot.
    QObject::disconnect(view->rootObject(), SIGNAL(qmlExit()), Application::instance(), SLOT(exitProgram()));
    QObject* root = view->rootObject();
    // The go-and-see signal is looked up first because a page may lack it; the other two are
    // disconnected without a lookup.
    if (root->metaObject()->indexOfSignal("qmlOpenTV()") >= 0) {
      QObject::disconnect(root, SIGNAL(qmlOpenTV()), Application::instance(), SLOT(openTV()));
    }
    QObject::disconnect(root, SIGNAL(qmlNoShow()), Application::instance(), SLOT(noShowBubble()));
  }

  vxtest::TestHttpServer m_server;
};

TEST_F(BubblePageTest, TextPageShowsItsTextsAndStartsTheCloseTimer) {
  // The id comes as a string here and still has to arrive as the number 77. Without an image in
  // the data, the push is shown on the text page.
  View view = show(R"({"msg_type":88005,"data":{"title":"标题一","content":"正文内容","id":"77"}})");
  ASSERT_TRUE(view);
  Application* app = Application::instance();
  EXPECT_EQ(app->nBubbleType, static_cast<int>(BubbleType::PushText));
  EXPECT_EQ(app->nMsgId, 77);
  ASSERT_TRUE(root(view));
  // No wait is needed: this page has no cover to load, so it is visible as soon as the window is
  // built.
  EXPECT_TRUE(root(view)->isVisible());
  EXPECT_EQ(app->pBubbleWidget->size(), QSize(460, 148));
  QStringList texts;
  collectTexts(root(view), texts);
  EXPECT_TRUE(texts.contains("标题一"));
  EXPECT_TRUE(texts.contains("正文内容"));
  EXPECT_TRUE(texts.contains("今日要闻"));
  ASSERT_TRUE(app->pBubbleWidget->pCloseTimer);
  EXPECT_TRUE(app->pBubbleWidget->pCloseTimer->isActive());
  // The notice carries no show time of its own, which gives the usual 8 s.
  EXPECT_EQ(app->pBubbleWidget->pCloseTimer->interval(), 8000);
  // Read before detachExit(), which would remove two of these four links.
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
  // The count is unchanged after three clicks in different places: neither the don't-show-again
  // text nor the close button lets its click through to the page beneath.
  EXPECT_EQ(clickBubble.count(), 1);
}

TEST_F(BubblePageTest, PicturePageAppearsWhenItsCoverLoads) {
  View view = show(
      QString(R"({"msg_type":88005,"data":{"title":"标题","image":"%1","content":"正文"}})").arg(url("/cover.png")));
  ASSERT_TRUE(view);
  Application* app = Application::instance();
  EXPECT_EQ(app->nBubbleType, static_cast<int>(BubbleType::PushImage));
  // The timer may be absent or merely stopped, and both are fine. What counts is that the
  // countdown does not run while the picture is still on its way.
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
  // The body is found by its text, as the test has no other handle on it. The title differs from
  // it, so the match is unambiguous.
  for (QQuickItem* child : root(view)->childItems()) {
    if (child->property("text").toString() == "正文") body = child;
  }
  ASSERT_TRUE(body);
  EXPECT_EQ(body->y(), 250);

  // From here on the real exit and openTV() must not run, or the window would be gone before the
  // remaining clicks.
  detachExit(view);
  SignalCounter pushImg(root(view), SIGNAL(qmlClickPushImg()));
  SignalCounter clickBubble(root(view), SIGNAL(qmlClickBubble()));
  SignalCounter exitSpy(root(view), SIGNAL(qmlExit()));
  SignalCounter openTv(root(view), SIGNAL(qmlOpenTV()));
  click(view, {60, 100});   // picture
  click(view, {160, 300});  // body area
  click(view, {160, 349});  // go-and-see
  click(view, {293, 27});   // close button on the picture
  // Four clicks, four areas, one count each: no area takes its neighbour's click, and the picture
  // does not pass its own on to the page.
  EXPECT_EQ(pushImg.count(), 1);
  EXPECT_EQ(clickBubble.count(), 1);
  EXPECT_EQ(openTv.count(), 1);
  EXPECT_EQ(exitSpy.count(), 1);
}

TEST_F(BubblePageTest, TagRowShowsWithItsLogo) {
  View view =
      show(QString(R"({"msg_type":88005,"data":{"image":"%1","tipImage":"%2","tipContent":"独播","content":"正文"}})")
               .arg(url("/cover.png"), url("/tag.png")));
  ASSERT_TRUE(view);
  ASSERT_TRUE(coverShown(view));
  QQuickItem* body = nullptr;
  for (QQuickItem* child : root(view)->childItems()) {
    if (child->property("text").toString() == "正文") body = child;
  }
  ASSERT_TRUE(body);
  // The logo loads separately from the cover, so the row may still be missing when the page
  // appears; hence the wait. With the row, the body moves from y 250 to 271, which is 21 pixels
  // lower.
  EXPECT_TRUE(vxtest::waitWhileAlive(body, [body] { return body->y() == 271; }, 10000));
}

TEST_F(BubblePageTest, MainFramePageShowsTheBookedTitle) {
  // The message type is a string here and a number in other tests; both forms have to select the
  // same page.
  View view =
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
  detachExit(view);
  SignalCounter openTv(root(view), SIGNAL(qmlOpenTV()));
  click(view, {200, 55});
  click(view, {60, 10});  // upper part of the picture takes the click and does nothing
  // One count for two clicks: the first hits the go-and-see area, the second the picture.
  EXPECT_EQ(openTv.count(), 1);
}

TEST_F(BubblePageTest, FailedCoverEndsTheProgram) {
  View view = show(QString(R"({"msg_type":21001,"data":{"title":"t","img":"%1"}})").arg(url("/missing.png")));
  ASSERT_TRUE(view);
  // The failing cover makes the page emit its exit signal. The real slot is detached and the
  // counter attached before the wait runs the event loop, so the signal is counted instead of
  // ending the loop.
  detachExit(view);
  SignalCounter exitSignal(root(view), SIGNAL(qmlExit()));
  EXPECT_TRUE(vxtest::waitWhileAlive(view, [&] { return exitSignal.count() == 1; }, 10000));
  // The wait ran the event loop, in which the window could have been deleted, so the guarded
  // pointer is checked again before its root is read.
  ASSERT_TRUE(view);
  EXPECT_FALSE(root(view)->isVisible());
}

// The image items of a page whose source is `source`.
QList<QQuickItem*> imagesOf(QQuickItem* item, const QString& source) {
  QList<QQuickItem*> out;
  // Other item types can have a source as well; asking for sourceSize too narrows the match to
  // picture items. The address has to equal the source exactly.
  if (item->property("source").toString() == source && item->property("sourceSize").isValid()) out << item;
  for (QQuickItem* child : item->childItems()) out += imagesOf(child, source);
  return out;
}

// The most memory this process has held so far, in MiB.
long peakMiB() {
  // On Linux ru_maxrss is in KiB and is a high-water mark that never falls. A difference of two
  // readings is therefore growth beyond the former peak; work that stays below an earlier peak
  // shows as 0.
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss / 1024;
}

// Pictures from a server that means harm: a few megabytes holding 20000 x 20000 pixels are refused from their
// header with a log line, a large picture under the bound is decoded at the size shown, more than 16 MiB sent
// chunked without a length are refused, and a picture redirected to a local file or from https to http is never
// read. No picture takes 300 MiB.
TEST_F(BubblePageTest, PicturesAreBoundedAndDecodedAtTheSizeShown) {
  vxtest::HostileHttpServer hostile;
  ASSERT_TRUE(hostile.start());
  vxtest::TestHttpServer secure(vxtest::TestHttpServer::Scheme::Https);
  ASSERT_TRUE(secure.start());
  // Without this trust the https picture would already fail at the certificate, and the row about
  // the redirect would prove nothing.
  vxtest::TestCertificates::trustInDefaultConfiguration(true);
  // The trust holds for the whole process. Withdrawing it in a destructor also covers the early
  // returns that a failing ASSERT takes.
  struct Distrust {
    ~Distrust() { vxtest::TestCertificates::trustInDefaultConfiguration(false); }
  } distrust;
  // The target is the ordinary cover, which loads when asked for directly. Its refusal in this
  // test can thus only come from the step down from https to http.
  secure.setRoute("/cover.png", vxtest::HttpResponse::redirect(302, url("/cover.png").toUtf8()));
  // A small picture that decodes, followed by padding to 17 MiB, in chunks of 1 MiB.
  QByteArray chunked;
  {
    // The picture itself is valid, so a refusal is due to the size of the answer and not to a
    // decoding error.
    QByteArray padded = pictureBytes(64, 64, Qt::red, Qt::blue);
    padded += QByteArray(17 * 1024 * 1024 - padded.size(), '\0');
    // Each piece goes out as its length in hex, a line break, the data and another line break. The
    // 17 MiB give 17 pieces of 1048576 bytes, each with the length 100000 in hex; the piece of
    // length 0 after the loop ends the body.
    for (int at = 0; at < padded.size(); at += 1 << 20) {
      const QByteArray piece = padded.mid(at, 1 << 20);
      chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
  }
  vxtest::HttpResponse unsized = vxtest::HttpResponse::text(200, chunked, "image/png");
  unsized.withHeader("Transfer-Encoding", "chunked");
  // With no length announced, the 16 MiB bound cannot be checked from the headers and has to act
  // while the body is being read.
  unsized.omitContentLength = true;
  hostile.setRoute("/chunked.png", unsized);
  vxtest::LocalFileSentinel sentinel(vxtest::PlatformRootTest::root() + "/outside");
  // At 4 bytes a pixel, 20000 x 20000 would take about 1526 MiB once decoded, far beyond the 300
  // MiB allowed below. The 4800 x 4800 picture takes about 88 MiB and stays under it.
  hostile.setRoute("/huge.png", vxtest::HttpResponse::text(200, vxtest::HostileHttpServer::hugePng(20000, 20000),
                                                           "image/png"));
  hostile.setRoute("/large.png", vxtest::HttpResponse::text(200, vxtest::HostileHttpServer::hugePng(4800, 4800),
                                                            "image/png"));
  hostile.redirect("/local.png", sentinel.secretUrl().toEncoded());
  hostile.redirect("/data.png", sentinel.dataUrl());
  const QString huge = hostile.url("/huge.png").toString();
  const QString large = hostile.url("/large.png").toString();
  const QString cover = url("/cover.png");
  const QString chunkedCover = hostile.url("/chunked.png").toString();
  const QString downgraded = secure.url("/cover.png").toString();
  // The picture address serves twice: to find the image item on the page and to look up the log
  // line expected for a refusal. The size bound is read only for rows that are shown.
  struct Row {
    const char* name;
    QString notice;
    QString picture;  // the picture under test
    bool shown;       // whether it loads
    QSize decodedAtMost;
  };
  // The rows about the tag logo use the good cover, so that the logo is the one picture on the
  // page that can fail or be scaled down.
  const QList<Row> rows = {
      {"huge cover", QString(R"({"msg_type":88005,"data":{"image":"%1"}})").arg(huge), huge, false, {}},
      {"huge tag logo", QString(R"({"msg_type":88005,"data":{"image":"%1","tipImage":"%2"}})").arg(cover, huge), huge,
       false, {}},
      {"huge booked title", QString(R"({"msg_type":"20002","data":{"list":[{"title":"t","img":"%1"}]}})").arg(huge),
       huge, false, {}},
      {"huge video push", QString(R"({"msg_type":21001,"data":{"title":"t","img":"%1"}})").arg(huge), huge, false, {}},
      {"large cover", QString(R"({"msg_type":88005,"data":{"image":"%1"}})").arg(large), large, true, {320, 320}},
      {"large tag logo", QString(R"({"msg_type":88005,"data":{"image":"%1","tipImage":"%2"}})").arg(cover, large),
       large, true, {28, 28}},
      {"large booked title", QString(R"({"msg_type":"20002","data":{"list":[{"title":"t","img":"%1"}]}})").arg(large),
       large, true, {126, 126}},
      {"cover redirected to a local file",
       QString(R"({"msg_type":88005,"data":{"image":"%1"}})").arg(hostile.url("/local.png").toString()),
       hostile.url("/local.png").toString(), false, {}},
      {"cover redirected to data",
       QString(R"({"msg_type":88005,"data":{"image":"%1"}})").arg(hostile.url("/data.png").toString()),
       hostile.url("/data.png").toString(), false, {}},
      {"17 MiB chunked without a length", QString(R"({"msg_type":88005,"data":{"image":"%1"}})").arg(chunkedCover),
       chunkedCover, false, {}},
      {"cover redirected from https to http",
       QString(R"({"msg_type":88005,"data":{"image":"%1"}})").arg(downgraded), downgraded, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken anew for each row, so that the growth checked at the end belongs to this row's
    // picture.
    const long before = peakMiB();
    const View view = show(row.notice);
    ASSERT_TRUE(view);
    // A cover that fails emits the exit signal, and its slot would otherwise close the window
    // before the picture's state is read.
    detachExit(view);
    const QList<QQuickItem*> images = imagesOf(root(view), row.picture);
    // Exactly one item must carry the address. None would mean that the page does not use the
    // notice's picture, and the checks below would have nothing to look at.
    ASSERT_EQ(images.size(), 1);
    const QPointer<QQuickItem> image = images.first();
    // Image.Ready is 1, Image.Error 3.
    const int wanted = row.shown ? 1 : 3;
    ASSERT_TRUE(vxtest::waitWhileAlive(image, [&] { return image->property("status").toInt() == wanted; }, 30000))
        << (image ? image->property("status").toInt() : -1);
    if (row.shown) {
      // An Image's implicit size follows the decoded picture, not the file. A 4800 x 4800 cover
      // reporting at most 320 x 320 was therefore scaled while loading.
      EXPECT_LE(image->property("implicitWidth").toReal(), row.decodedAtMost.width());
      EXPECT_LE(image->property("implicitHeight").toReal(), row.decodedAtMost.height());
    }
    const QMap<QString, QByteArray> refusals = {{huge, "picture refused, 20000 x 20000 pixels"},
                                                {chunkedCover, "answer body over 16777216 bytes"},
                                                {downgraded, "picture not loaded (redirect from https to http)"}};
    // Three of the refused pictures have a known log line. The redirects to a local file and to
    // data are judged by their error status and the sentinel alone.
    if (refusals.contains(row.picture)) {
      EXPECT_TRUE(vxtest::waitUntil([&] { return logText().contains(refusals[row.picture]); }))
          << logText().right(2000).toStdString();
    }
    EXPECT_LT(peakMiB() - before, 300);
    EXPECT_TRUE(sentinel.untouched()) << sentinel.events().join(", ").toStdString();
  }
}

// Qt's warnings while a block runs (QML binding errors among them).
class QtWarnings {
 public:
  QtWarnings() {
    // Qt's message handler is a plain function without a context argument, so the lines live in a
    // static list. It is cleared here, which means one object at a time: a second one would wipe
    // the lines of the first.
    s_lines.clear();
    m_previous = qInstallMessageHandler(&QtWarnings::handle);
  }
  ~QtWarnings() { qInstallMessageHandler(m_previous); }
  QStringList lines() const { return s_lines; }

 private:
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug and info messages are dropped, anything more severe is kept. Nothing is passed on to
    // the previous handler, so warnings in this block do not appear in the usual output.
    if (type != QtDebugMsg && type != QtInfoMsg) s_lines << message;
  }
  static QStringList s_lines;
  QtMessageHandler m_previous = nullptr;
};
QStringList QtWarnings::s_lines;

// Each page reads every property it binds, whichever of them the notice's kind fills.
TEST_F(BubblePageTest, PagesLoadWithoutErrorsWhateverTheKindFills) {
  // The data is empty, missing or nearly so, which leaves most of the bound properties without a
  // value from the notice.
  const char* const notices[] = {
      R"({"msg_type":12345,"data":{}})",
      R"({"msg_type":20002,"data":{"list":[]}})",
      R"({"msg_type":21001})",
      R"({"msg_type":88005,"data":{}})",
      R"({"msg_type":88005,"data":{"image":"http://127.0.0.1:1/none.png"}})",
  };
  QStringList pages;
  for (const char* notice : notices) {
    SCOPED_TRACE(notice);
    Application* app = Application::instance();
    app->strMessage = notice;
    QString page;
    // Reads the type from strMessage, set just before, and gives back the address of the matching
    // page through its argument.
    const BubbleType type = app->getBubbleType(page);
    ASSERT_FALSE(page.isEmpty());
    pages << page;
    QtWarnings warnings;
    // The content step and the load of the window's build, without the window's exit paths.
    QQuickWidget view;
    // The properties have to be in the context before setSource(), because the bindings are
    // evaluated during the load. In the reverse order they would raise the very ReferenceError
    // looked for below.
    app->fillBubbleContent(&view, type);
    view.setSource(QUrl(page));
    ASSERT_TRUE(view.rootObject());
    for (const QString& line : warnings.lines()) {
      // Only errors about unknown names count. Other warnings, such as one about a picture that
      // cannot be fetched, do not fail the test.
      EXPECT_FALSE(line.contains("ReferenceError") || line.contains("is not defined")) << line.toStdString();
    }
  }
  pages.removeDuplicates();
  // Five notices lead to three different pages, so the loop has loaded the text, picture and
  // main-frame pages.
  EXPECT_EQ(pages.size(), 3);
}

// Texts from the server are plain text on every page: markup shows as typed, no link is live.
TEST_F(BubblePageTest, ServerTextsAreShownAsTyped) {
  // The quotes carry a backslash because the text is put into JSON. After parsing, the backslashes
  // are gone, and tags holds that parsed form, the one a Text item shows when it displays the
  // markup as typed.
  const QString markup = R"(<a href=\"file:///etc/passwd\">点这里</a> <b>粗</b> <img src=\"%1\">)";
  const QString tags = QString(markup).replace("\\\"", "\"").arg(url("/tag.png"));
  struct Case {
    const char* name;
    QString notice;
    int texts;  // Text items that show the markup
  };
  const QString m = QString(markup).arg(url("/tag.png"));
  const Case cases[] = {
      {"text page", QString(R"({"msg_type":88005,"data":{"title":"%1","content":"%1"}})").arg(m), 2},
      {"picture page",
       QString(R"({"msg_type":88005,"data":{"title":"%1","content":"%1","tipContent":"%1","image":"%2","tipImage":"%3"}})")
           .arg(m, url("/cover.png"), url("/tag.png")),
       3},
      {"main frame", QString(R"({"msg_type":21001,"data":{"title":"%1","desc":"%1","img":"%2"}})").arg(m, url("/book.png")),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View view = show(c.notice);
    ASSERT_TRUE(view);
    ASSERT_TRUE(root(view));
    detachExit(view);
    // The text page is visible at once, so the wait for a cover is reached only for the pages that
    // have one.
    ASSERT_TRUE(root(view)->isVisible() || coverShown(view));
    int seen = 0;
    // The lambda calls itself, which needs a std::function that it can capture by reference. An
    // ASSERT inside leaves just the current call, so the walk goes on with the remaining items.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (item->property("text").toString() == tags) {
        ++seen;
        EXPECT_EQ(item->property("textFormat").toInt(), 0);  // Text.PlainText
        // Rich text would make the first characters a link and load the picture.
        QString link;
        // linkAt() is a method of the QML Text type and is reachable only by name. The point lies
        // 3 pixels from the left edge at half height, where the markup's leading link would sit if
        // it were rendered.
        ASSERT_TRUE(QMetaObject::invokeMethod(item, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, 3),
                                              Q_ARG(qreal, item->height() / 2)));
        EXPECT_TRUE(link.isEmpty()) << link.toStdString();
      }
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(root(view));
    // Guards against a test that passes for lack of material: if the markup were stripped or
    // altered on the way, fewer items would match than the case expects.
    EXPECT_EQ(seen, c.texts);
  }
  // The markup names the same picture as the tag logo. Had any Text item rendered its img tag, the
  // server would have seen further requests beyond the logo's one.
  EXPECT_EQ(m_server.requestCount("/tag.png"), 1);  // only the tag logo of the picture page
}

TEST(BubbleWidgetTest, CloseTimerFollowsThePointer) {
  BubbleWidget widget;
  SignalCounter exitSpy(&widget, &BubbleWidget::exitApp);
  // The argument is in seconds and the timer's interval in milliseconds, so 30 becomes 30000.
  widget.startCloseTimer(30);
  ASSERT_TRUE(widget.pCloseTimer);
  EXPECT_EQ(widget.pCloseTimer->interval(), 30000);
  EXPECT_TRUE(widget.pCloseTimer->isActive());

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  // While the pointer is over the window the countdown rests.
  QCoreApplication::sendEvent(&widget, &enter);
  EXPECT_FALSE(widget.pCloseTimer->isActive());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &leave);
  EXPECT_TRUE(widget.pCloseTimer->isActive());
  // Leaving starts a fresh 8 s. Neither the original 30 s nor the time that was left of it is
  // resumed.
  EXPECT_EQ(widget.pCloseTimer->interval(), 8000);

  // A negative time means no countdown, and it also stops one that is running.
  widget.startCloseTimer(-1);
  EXPECT_FALSE(widget.pCloseTimer->isActive());
  widget.startCloseTimer(INT_MAX);
  EXPECT_TRUE(widget.pCloseTimer->isActive());
  // INT_MAX seconds in milliseconds would not fit into an int. The interval ends up at the largest
  // value instead of wrapping to a small or negative one.
  EXPECT_EQ(widget.pCloseTimer->interval(), INT_MAX);

  // Zero is a valid time, unlike a negative one: the timer is started and fires as soon as the
  // event loop runs, which the wait below lets it do.
  widget.startCloseTimer(0);
  EXPECT_TRUE(widget.pCloseTimer->isActive());
  EXPECT_EQ(widget.pCloseTimer->interval(), 0);
  EXPECT_TRUE(vxtest::waitUntil([&] { return exitSpy.count() >= 1; }));
}

TEST(BubbleWidgetTest, LeavingStartsATimerWhenNoneRan) {
  BubbleWidget widget;
  // The timer is created on first use. Entering therefore has to cope with a null timer, and
  // leaving after that has to create one.
  EXPECT_FALSE(widget.pCloseTimer);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&widget, &enter);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &leave);
  ASSERT_TRUE(widget.pCloseTimer);
  EXPECT_TRUE(widget.pCloseTimer->isActive());
  EXPECT_EQ(widget.pCloseTimer->interval(), 8000);
}

// A leave that no enter came before (the window appeared away from the pointer) leaves a short
// notice's countdown alone: it closes after its own time, not 8 s later.
TEST(BubbleWidgetTest, LeavingWithoutEnteringKeepsTheCountdown) {
  // Both times are shorter than the 8 s that a leave after an enter would set, so a countdown
  // wrongly restarted would be visible in the interval.
  for (const int seconds : {1, 2}) {
    SCOPED_TRACE(seconds);
    BubbleWidget widget;
    SignalCounter exitSpy(&widget, &BubbleWidget::exitApp);
    widget.startCloseTimer(seconds);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
    ASSERT_TRUE(widget.pCloseTimer);
    EXPECT_EQ(widget.pCloseTimer->interval(), seconds * 1000);
    EXPECT_TRUE(widget.pCloseTimer->isActive());
    // The limits are 5000 and 6000 ms. Both are below 8000, so a countdown reset to 8 s could not
    // fire in time to pass.
    EXPECT_TRUE(vxtest::waitUntil([&] { return exitSpy.count() >= 1; }, seconds * 1000 + 4000));
    // With no countdown running, such a leave starts none.
    widget.pCloseTimer->stop();
    // The same leave event again, now with the timer present but stopped: without an enter before
    // it, it must not bring the countdown back.
    QCoreApplication::sendEvent(&widget, &leave);
    EXPECT_FALSE(widget.pCloseTimer->isActive());
  }
}

// The notice's actions and reports. The player and vexoUpload beside the test program are the
// argument-recording stub; each run leaves one record in the test's "runs" folder.
class BubbleActionTest : public BubblePageTest {
 protected:
  using Items = QList<QPair<QString, QString>>;
  struct Run {
    QString program;  // file name
    QStringList arguments;
  };

  void SetUp() override {
    BubblePageTest::SetUp();
    // These values come back in the reports: ver and res are joined to 2.1.0_305, and dch becomes
    // the ch item. eventItems() compares against them, so both places have to change together.
    ASSERT_TRUE(CommonUtil::setAppReg(L"ver", L"2.1.0", L"Software\\VEXOPCC", HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(CommonUtil::setAppReg(L"dch", L"ch9", L"Software\\VEXOPCC", HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(CommonUtil::setAppReg(L"res", L"305", L"Software\\VEXOPCC", HKEY_CURRENT_USER));
    // The blanks around the host and the slash at its end are deliberate input: the report address
    // checked in eventItems() has neither blanks nor a doubled slash.
    VexoAppIniCfg::getInstance()->setSettingsValue("dispatcherHost", " https://dispatch.example/ ");
    m_runs = PlatformRootTest::root() + "/runs/";
    ASSERT_TRUE(QDir().mkpath(m_runs));
    // The stub runs as a separate process and learns its output folder from the environment it
    // inherits, so this has to be set before anything is launched.
    qputenv("VX_STUB_OUT", m_runs.toUtf8());
    ASSERT_TRUE(placeStub("vexoUpload"));
    ASSERT_TRUE(placeStub("PeluTV"));
    Application* app = Application::instance();
    app->nMsgId = 0;
    app->strPlayerCmd.clear();
  }
  void TearDown() override {
    // The stubs lie beside the test program, outside the test's own root, and the environment
    // variable and the launch handler belong to the process. All of them would reach later tests
    // if left in place.
    QFile::remove(besideTests("vexoUpload"));
    QFile::remove(besideTests("PeluTV"));
    qunsetenv("VX_STUB_OUT");
    vxplatform::setShellExecuteHandler(L"open", nullptr);
    vxplatform::stopRecordingLaunches();
    BubblePageTest::TearDown();
  }

  static QString besideTests(const char* name) {
    return QCoreApplication::applicationDirPath() + "/" + name + VX_EXE_SUFFIX;
  }
  static bool placeStub(const char* name) {
    // QFile::copy() refuses to overwrite, so a stub left from an earlier run has to go first.
    QFile::remove(besideTests(name));
    return QFile::copy(QStringLiteral(VX_ARG_STUB), besideTests(name));
  }

  // Waits for count runs of the stubs and answers them; later runs would show in the next call.
  QList<Run> runs(int count) {
    QDir dir(m_runs);
    // The pattern admits names that merely begin with a digit; the filter keeps those made of
    // digits alone. Names sort as text, so 10 comes before 9, and callers should not read the
    // order of launches from the list.
    const auto records = [&] { return dir.entryList({"[0-9]*"}, QDir::Files).filter(QRegularExpression("^\\d+$")); };
    // Running out of time is not reported here. The list simply comes back shorter, and callers
    // compare its size with the number they expect.
    vxtest::waitUntil([&] { return records().size() >= count; }, 10000);
    vxtest::waitUntil([] { return false; }, 200);  // a run too many would show now
    QList<Run> out;
    for (const QString& name : records()) {
      QFile f(dir.filePath(name));
      if (!f.open(QIODevice::ReadOnly)) continue;
      // The fields of a record are separated by zero bytes, with the program's path in the second
      // and its arguments from the third on. A closing zero byte leaves an empty last part, which
      // the loop below skips: four parts yield one argument.
      QList<QByteArray> parts = f.readAll().split('\0');
      f.close();
      // Reading consumes the record, so the next call answers only runs that came after this one.
      f.remove();
      Run run;
      run.program = QFileInfo(QString::fromUtf8(parts.value(1))).fileName();
      for (int i = 2; i < parts.size() - 1; ++i) run.arguments << QString::fromUtf8(parts[i]);
      out << run;
    }
    return out;
  }
  // The report addresses of the given number of vexoUpload runs, checking their command lines.
  QStringList reports(int count) {
    QStringList urls;
    for (const Run& run : runs(count)) {
      EXPECT_EQ(run.program, "vexoUpload" VX_EXE_SUFFIX);
      EXPECT_EQ(run.arguments.mid(0, 5), (QStringList{"--src", "1", "--act", "8", "--param"}));
      EXPECT_EQ(run.arguments.size(), 6);
      // value() gives an empty string when the argument is missing, so a malformed command line
      // fails the checks without an access past the end.
      urls << run.arguments.value(5);
    }
    EXPECT_EQ(urls.size(), count);
    return urls;
  }

  // Splits a report address into its common items and its event items, checking the common ones.
  Items eventItems(const QString& url, qint64 from, qint64 to) {
    const QString prefix = "https://dispatch.example/dispatcher.do?";
    EXPECT_TRUE(url.startsWith(prefix)) << url.toStdString();
    Items items;
    // One level of encoding is removed here. The extra text is encoded twice in the address, so
    // %253D turns into %3D and the tests expect msgid%3D77, not a plain equals sign.
    for (const auto& item : QUrlQuery(url.mid(prefix.size())).queryItems(QUrl::FullyDecoded)) items << item;
    // The positions below are fixed, so a shorter list is reported as a failure and answered with
    // no items.
    if (items.size() < 18) {
      ADD_FAILURE() << url.toStdString();
      return {};
    }
    const Items common = items.mid(0, 18);
    const QString ntime = common[4].second;
    EXPECT_GE(ntime.toLongLong(), from);
    EXPECT_LE(ntime.toLongLong(), to);
    const QString time = common[14].second;
    const QDateTime local = QDateTime::fromString(time, "yyyyMMddHHmmss");
    EXPECT_TRUE(local.isValid()) << time.toStdString();
    // The time item is cut to whole seconds, while ntime has milliseconds. The two may therefore
    // differ by up to 999 ms for the same instant.
    EXPECT_LE(std::llabs(local.toMSecsSinceEpoch() - ntime.toLongLong()), 1000);
    VxReportCore* core = VxReportCore::getInstance();
    // ntime and time were checked above and are copied from the report itself. The other items are
    // compared with values fetched here, and the order has to match as well.
    const Items expected{{"abroad", "0"},
                         {"ch", "ch9"},
                         {"did", QString::fromStdString(SystemUtil::getDid())},
                         {"mac", QString::fromStdString(SystemUtil::getMacAddress())},
                         {"ntime", ntime},
                         {"paid", QString::fromStdString(core->getPageStartGuid())},
                         {"pix", QString("%1*%2").arg(GetSystemMetrics(SM_CXSCREEN)).arg(GetSystemMetrics(SM_CYSCREEN))},
                         {"rch", ""},
                         {"rdc", ""},
                         {"rpos", ""},
                         {"sdkver", "1.0.0"},
                         {"sessionid", QString::fromStdString(core->getAppStartGuid())},
                         {"sver", QString::fromStdString(SystemUtil::getSystemVersion())},
                         {"termid", "8"},
                         {"time", time},
                         {"uuid", ""},
                         {"uvip", "0"},
                         {"ver", "2.1.0_305"}};
    EXPECT_EQ(common, expected);
    return items.mid(18);
  }
  static Items clickItems(const QString& cont, const QString& cntp, const QString& dc, const QString& lob,
                     const QString& mod) {
    // The items stand in the order of their names, as in the report. Note that the parameters take
    // cont before cntp, while the list has them the other way round.
    return {{"bid", "22.5.5.5"}, {"cntp", cntp}, {"cont", cont}, {"dc", dc},   {"label", ""}, {"lastp", ""},
            {"lob", lob},        {"logtype", "click"}, {"mod", mod}, {"ref", ""}, {"url", ""}};
  }
  // The dc value is new for each click and cannot be predicted. Tests read it from the report and
  // put it into the expected items; a report without one gives an empty string.
  static QString dcOf(const Items& items) {
    for (const auto& item : items) {
      if (item.first == "dc") return item.second;
    }
    return {};
  }
  static bool isGuid(const QString& text) {
    return QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(text).hasMatch();
  }

  // Runs the event loop until the exit step ends it; its exit code, or -1 when it did not end.
  static int exitCodeOfLoop(int timeoutMs = 10000) {
    // Ends the loop if the program does not, so a missing exit shows as -1 instead of a hanging
    // test. The timer is local and dies on return, so it cannot end a later loop.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(timeoutMs);
    return QCoreApplication::exec();
  }

  QString m_runs;
};

TEST_F(BubbleActionTest, ClicksOnAPictureNoticeReportWhatWasClicked) {
  // Lower bound for the times in the reports, taken before the window is built because the arrival
  // report goes out during that step.
  const qint64 from = QDateTime::currentMSecsSinceEpoch();
  View view = show(QString(R"({"msg_type":88005,"data":{"id":"77","title":"t","image":"%1"}})")
                                .arg(url("/cover.png")));
  ASSERT_TRUE(view);
  ASSERT_TRUE(coverShown(view));
  // Comes after the cover, since its arrival starts the timer, and before the slow waits for the
  // reports.
  holdOpen();
  QStringList urls = reports(3);  // arrival, then show and page view once the cover is there
  ASSERT_EQ(urls.size(), 3);
  const qint64 afterShow = QDateTime::currentMSecsSinceEpoch();
  QStringList kinds;
  for (const QString& u : urls) {
    SCOPED_TRACE(u.toStdString());
    // The equals sign of the extra text becomes %3D, and joining the query encodes its percent
    // sign again, which gives %253D.
    EXPECT_TRUE(u.contains("&lob=msgid%253D77&"));  // the extra text is encoded before it joins the query
    const Items items = eventItems(u, from, afterShow);
    if (u.contains("logtype=pv")) {
      kinds << "pv";
      EXPECT_EQ(items, (Items{{"bid", "22.1.2"}, {"cntp", "sys_pushImg"}, {"lastp", ""}, {"lob", "msgid%3D77"},
                              {"logtype", "pv"}, {"ref", ""}, {"url", ""}}));
    } else if (u.contains("logtype=cv")) {
      kinds << "cv";
      EXPECT_EQ(items, (Items{{"bid", "22.2.1"}, {"cntp", "sys_pushImg"}, {"lastp", ""}, {"lob", "msgid%3D77"},
                              {"logtype", "cv"}, {"mod", "c_pushpop"}, {"ref", ""}, {"url", ""}}));
    } else {
      kinds << "click";
      EXPECT_TRUE(isGuid(dcOf(items)));
      EXPECT_EQ(items, clickItems("push到达", "sys_pushImg", dcOf(items), "msgid%3D77", "ma"));
    }
  }
  // The reports are separate processes and their order is not fixed, so the kinds are sorted
  // before they are compared.
  kinds.sort();
  EXPECT_EQ(kinds, (QStringList{"click", "cv", "pv"}));

  // Clicks on the picture and on the page report and leave the notice as it is.
  ASSERT_TRUE(view) << "the program closed the window";
  // The links for the picture and the page stay in place; their reports are what the next clicks
  // are meant to cause.
  detachExit(view);
  click(view, {60, 100});   // picture
  click(view, {160, 300});  // body area
  click(view, {60, 100});   // picture again
  const QStringList clicks = reports(3);
  ASSERT_EQ(clicks.size(), 3);
  QStringList mods, dcs;
  for (const QString& u : clicks) {
    const Items items = eventItems(u, from, QDateTime::currentMSecsSinceEpoch());
    const QString dc = dcOf(items);
    dcs << dc;
    const bool picture = u.contains("mod=mc_img");
    mods << (picture ? "mc_img" : "mc_box");
    EXPECT_EQ(items, picture ? clickItems("点击push图片", "sys_pushImg", dc, "msgid%3D77", "mc_img")
                             : clickItems("点击push弹框", "sys_pushImg", dc, "msgid%3D77", "mc_box"));
  }
  mods.sort();
  EXPECT_EQ(mods, (QStringList{"mc_box", "mc_img", "mc_img"}));
  dcs.removeDuplicates();
  EXPECT_EQ(dcs.size(), 3);  // a new dc per click
  EXPECT_TRUE(Application::instance()->pBubbleWidget);
  // One line per click report, the arrival's included; the address without its query.
  EXPECT_EQ(countLines("info", "VxReportBubbleData::reportClickEvent",
                       "start upload process, cmd = " + UrlForLog::text("act:8|params:" + clicks[0]).toUtf8()),
            4);
}

TEST_F(BubbleActionTest, GoAndSeeHandsEachKindsLinkToThePlayer) {
  struct Case {
    const char* name;
    QString notice;
    QString link;  // the player's one argument; none for an empty link
    bool report;   // a click report follows for a notice with an id
    const char* dropped = nullptr;
    int closeMs = 8000;
  };
  const QString cover = url("/cover.png");
  const QString book = url("/book.png");
  // The expected links show where the numbers come from. A notice with vid 301 and cid 20 but no
  // pid gives plid=0. A play page ending in /b/20/301.html gives clipId=20 and videoId=301, with
  // plid left without a value. An address of another form, or a push link that is refused, gives
  // no link at all.
  const Case cases[] = {
      {"video notice, no pid", QString(R"({"msg_type":21001,"data":{"vid":301,"cid":"20","img":"%1"}})").arg(book),
       "vexopcclient://video?videoId=301&clipId=20&plid=0", false},
      {"booked title with a play page",
       QString(R"({"msg_type":20002,"data":{"list":[{"title":"X","img":"%1","url":"https://v.example/b/20/301.html"}]}})")
           .arg(book),
       "vexopcclient://video?videoId=301&clipId=20&plid", false},
      {"booked title with /s/ but no play page",
       QString(R"({"msg_type":20002,"data":{"list":[{"img":"%1","url":"https://v.example/s/20/301.html"}]}})").arg(book),
       "", false},
      {"picture push with a link of type 23 as a number",
       QString(R"({"msg_type":88005,"data":{"id":77,"image":"%1","payload":"{\"type\":23,\"content\":\"vexopcclient://video?videoId=9&clipId=8\",\"showTime\":20}"}})")
           .arg(cover),
       "vexopcclient://video?videoId=9&clipId=8", true, nullptr, 20000},
      {"push content with a blank is dropped",
       QString(R"({"msg_type":88005,"data":{"id":5,"image":"%1","payload":"{\"type\":\"23\",\"content\":\"vexopcclient://video?x=1 --evil\"}"}})")
           .arg(cover),
       "", true, "player command dropped, not a single player link: vexopcclient://video --evil"},
      {"push content of another scheme is dropped",
       QString(R"({"msg_type":88005,"data":{"id":5,"image":"%1","payload":"{\"type\":\"23\",\"content\":\"https://evil.example/\"}"}})")
           .arg(cover),
       "", true, "player command dropped, not a single player link: https://evil.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View view = show(c.notice);
    ASSERT_TRUE(view);
    ASSERT_TRUE(coverShown(view));
    ASSERT_TRUE(Application::instance()->pBubbleWidget->pCloseTimer);
    // A show time of 20 in the push's payload becomes 20000 ms; the other cases keep the usual
    // 8000.
    EXPECT_EQ(Application::instance()->pBubbleWidget->pCloseTimer->interval(), c.closeMs);
    holdOpen();
    const bool push = c.notice.contains("88005");
    // The records of showing the page are taken out here, so that the count after the click holds
    // only what the click started.
    runs(push ? 3 : 2);  // show and page view once the cover is there, and a push's arrival
    if (c.dropped) {
      // The dropped link is logged without its query: x=1 is missing from the expected line, while
      // the text after the blank remains.
      EXPECT_EQ(countLines("error", "Application::fillBubbleContent", c.dropped), 1);
    }

    ASSERT_TRUE(view) << "the program closed the window";
    // Emits the page's signal by name. detachExit() is not called in this test, so the real
    // openTV() runs and ends the program's loop.
    QMetaObject::invokeMethod(root(view), "qmlOpenTV");
    EXPECT_EQ(exitCodeOfLoop(), 0);
    EXPECT_FALSE(Application::instance()->pBubbleWidget);
    // With a report two programs are started, the upload and the player; without an id it is the
    // player alone.
    const QList<Run> started = runs(c.report ? 2 : 1);
    ASSERT_EQ(started.size(), c.report ? 2 : 1);
    bool playerSeen = false;
    for (const Run& run : started) {
      if (run.program != "PeluTV" VX_EXE_SUFFIX) {
        EXPECT_TRUE(run.arguments.value(5).contains("mod=mc_see"));
        EXPECT_TRUE(run.arguments.value(5).contains(QString("lob=msgid%253D%1").arg(Application::instance()->nMsgId)));
        continue;
      }
      playerSeen = true;
      // A case without a link still starts the player, just with no argument.
      EXPECT_EQ(run.arguments, c.link.isEmpty() ? QStringList() : QStringList{c.link});
    }
    EXPECT_TRUE(playerSeen);
  }
}

TEST_F(BubbleActionTest, GoAndSeeWithoutThePlayerOpensTheSite) {
  // Takes away the stub that SetUp placed, so that starting the player fails.
  QFile::remove(besideTests("PeluTV"));
  VexoAppIniCfg::getInstance()->setSettingsValue("siteUrl", "https://site.example/pc");
  vxplatform::recordLaunches(false);
  std::vector<vxplatform::ShellExecuteCall> opened;
  // The handler stands in for opening an address: it records the call and answers success. The
  // cast fixes the lambda's return type to DWORD.
  vxplatform::setShellExecuteHandler(L"open", [&](const vxplatform::ShellExecuteCall& call) {
    opened.push_back(call);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  View view =
      show(QString(R"({"msg_type":21001,"data":{"vid":1,"img":"%1"}})").arg(url("/book.png")));
  ASSERT_TRUE(view);
  ASSERT_TRUE(coverShown(view));
  ASSERT_EQ(runs(2).size(), 2);  // show and page view
  Application::instance()->openTV();
  EXPECT_EQ(exitCodeOfLoop(), 0);
  // The settings file is shared by the whole process, so the value is emptied before the next
  // ASSERT can leave the test.
  VexoAppIniCfg::getInstance()->setSettingsValue("siteUrl", "");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].file, L"https://site.example/pc");
  EXPECT_EQ(opened[0].parameters, L"");
  EXPECT_EQ(countLines("info", "Application::openTV", "没有找到vexo,打开网页"), 1);
  // The start of the missing file is tried and fails; a main frame has no id and sends no report.
  const auto launches = vxplatform::launchRecords();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(QString::fromStdWString(launches[0].commandLine),
            QString("\"%1\" \"vexopcclient://video?videoId=1&clipId=0&plid=0\"").arg(besideTests("PeluTV")));
  EXPECT_TRUE(runs(0).isEmpty());
}

TEST_F(BubbleActionTest, DontShowAgainHoldsTheNextNoticesBack) {
  View view = show(R"({"msg_type":88005,"data":{"id":"12","title":"t","content":"c"}})");
  ASSERT_TRUE(view);
  // The click ends this notice: a slow run must not let the text notice's close timer end it first.
  holdOpen();
  ASSERT_EQ(runs(1).size(), 1);  // arrival
  // Whole seconds, the unit in which the stamp is stored; a finer clock could not be compared with
  // it.
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  ASSERT_TRUE(view) << "the program closed the window";
  // The link to noShowBubble() is intact here, so the click stores the stamp, sends its report and
  // ends the loop.
  click(view, {360, 34});  // don't-show-again
  EXPECT_EQ(exitCodeOfLoop(), 0);
  const qint64 stamp = QString::fromWCharArray(
                           CommonUtil::readAppReg(L"pushforbidtimestamp", L"Software\\VEXOPCC", HKEY_CURRENT_USER)
                               .GetString())
                           .toLongLong();
  // The stored stamp has to lie between the moment before the click and now, which rules out a
  // value left from an earlier run.
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, QDateTime::currentSecsSinceEpoch());
  EXPECT_EQ(countLines("info", "Application::noShowBubble",
                       QString("push推送，设置近期不再展示,时间戳：%1").arg(stamp).toUtf8()),
            1);
  const QStringList urls = reports(1);
  ASSERT_EQ(urls.size(), 1);
  const Items items = eventItems(urls[0], 0, QDateTime::currentMSecsSinceEpoch());
  // The blank at the end of the last value is part of what the program sends, and trimming it here
  // would make the comparison fail.
  EXPECT_EQ(items, clickItems("点击近期不再显示", "sys_pushText", dcOf(items), "msgid%3D12", "mc_notshow "));
  EXPECT_FALSE(Application::instance()->checkIfCanShow());

  // The next start of the program holds its notice back.
  QProcess next;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The second process needs no display this way, so the test also runs where there is no screen.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  next.setProcessEnvironment(env);
  next.start(VX_BUBBLE, {R"({"msg_type":88005,"data":{"title":"t","content":"c"}})"});
  ASSERT_TRUE(next.waitForFinished(30000));
  EXPECT_EQ(next.exitCode(), 0);
  QString data;
  VexoAppUtil::getAppDataPath(data);
  QFile log(data + "logs/bubbles.dat");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("处于暂不显示时间范围，不显示"));
}

TEST_F(BubbleActionTest, EachKindFillsItsPageBeforeLoading) {
  struct Case {
    const char* name;
    QString notice;
    QMap<QString, QString> properties;  // context properties filled; the others are empty
    int msgId;
    int arrivals;  // push arrival reports
  };
  // Some inputs are odd on purpose: a numeric image 12 becomes the text 12, the second booked
  // title is ignored, the id abc counts as 0, and a push whose data is not an object fills nothing
  // and reports no arrival.
  const Case cases[] = {
      {"video notice", R"({"msg_type":21001,"data":{"title":"T","img":"I","desc":"D","vid":1}})",
       {{"strtitle", "T"}, {"strbookimgurl", "I"}, {"strcontent", "D"}}, 0, 0},
      {"booked title", R"({"msg_type":20002,"data":{"list":[{"title":"X","img":"I"},{"title":"Y"}]}})",
       {{"strtitle", "PeluTV新片上线"}, {"strbookimgurl", "I"}, {"strcontent", "您预约的《X》开播啦"}}, 0, 0},
      {"booked title, empty list", R"({"msg_type":20002,"data":{"list":[]}})", {}, 0, 0},
      {"picture push", R"({"msg_type":88005,"data":{"id":"77","title":"T","image":12,"content":"C","tipImage":"TI","tipContent":"TC"}})",
       {{"strtitle", "T"}, {"strimgurl", "12"}, {"strsubtitle", "C"}, {"strtipimg", "TI"}, {"strtipcontent", "TC"}}, 77, 1},
      {"text push, id abc", R"({"msg_type":88005,"data":{"id":"abc","title":"T","content":"C"}})",
       {{"strtitle", "T"}, {"strcontent", "C"}}, 0, 1},
      {"push whose data is a string", R"({"msg_type":88005,"data":"x"})", {}, 0, 0},
  };
  const char* const names[] = {"strtitle",    "strcontent", "strbookimgurl", "strimgurl",
                               "strsubtitle", "strtipimg",  "strtipcontent"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Application* app = Application::instance();
    app->strMessage = c.notice;
    // A value no case expects, so that an id of 0 proves that the field was written and not merely
    // left alone.
    app->nMsgId = -1;
    QString page;
    const BubbleType type = app->getBubbleType(page);
    QQuickWidget view;
    app->fillBubbleContent(&view, type);
    for (const char* name : names) {
      const QVariant value = view.rootContext()->contextProperty(name);
      // A property never set gives an invalid QVariant, whereas one set to an empty text is valid.
      // The pages bind these names, so each must exist even when the notice has nothing for it.
      EXPECT_TRUE(value.isValid()) << name;
      EXPECT_EQ(value.toString(), c.properties.value(name)) << name;
    }
    if (c.arrivals) {
      EXPECT_EQ(app->nMsgId, c.msgId);
    }
    // Also waits when none are expected, so an arrival report sent by mistake would be caught.
    EXPECT_EQ(runs(c.arrivals).size(), c.arrivals);
  }
}

TEST_F(BubbleActionTest, MissingUploadProgramSendsNothing) {
  QFile::remove(besideTests("vexoUpload"));
  Application::instance()->nMsgId = 3;
  // Called directly and without a window: the report depends on the id in Application, not on a
  // page.
  Application::instance()->clickedBubble();
  EXPECT_EQ(countLines("info", "VxReportBubbleData::startUpload", besideTests("vexoUpload").toUtf8() + " NOT EXISTS"),
            1);
  EXPECT_TRUE(runs(0).isEmpty());
}

// Under Xvfb (1920 x 1080, no task bar): placement and PNGs of the three pages.
class BubbleScreenshot : public BubblePageTest {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before the server is started. gtest still calls TearDown after a skip.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    BubblePageTest::SetUp();
  }
  void save(const View& view, const char* name) {
    const QString dir = qEnvironmentVariable("VX_SCREENSHOT_DIR", "screenshots");
    QDir().mkpath(dir);
    // The ASSERTs here leave save() but not the calling test, which carries on with its next page.
    ASSERT_TRUE(view);
    holdOpen();
    ASSERT_TRUE(
        vxtest::waitWhileAlive(view, [&view] { return view->quickWindow()->isExposed() || view->isVisible(); }));
    vxtest::waitUntil([] { return false; }, 300);  // let the page finish drawing
    // Two waits have run the event loop since the first check, so the view may be gone by now.
    ASSERT_TRUE(view);
    const QImage image = view->grabFramebuffer();
    ASSERT_FALSE(image.isNull());
    // Pages drawn by the software renderer get their own names.
    const bool software =
        view->quickWindow()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    // A name such as bubble_mainframe.png becomes bubble_software_mainframe.png, so pictures from
    // the two kinds of renderer do not overwrite each other in the same folder.
    EXPECT_TRUE(image.save(dir + "/" + (software ? QString(name).replace("bubble_", "bubble_software_") : name), "PNG"));
  }
};

TEST_F(BubbleScreenshot, PagesAtTheScreenEdge) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The positions below are worked out for exactly this area, so any other screen stops the test
  // here.
  ASSERT_EQ(area, QRect(0, 0, 1920, 1080));

  View view = show(QString(R"({"msg_type":21001,"data":{"title":"《长安十二时辰》更新了",)"
                                    R"("desc":"第24集：长安城的最后一夜，张小敬能否力挽狂澜？","img":"%1"}})")
                                .arg(url("/book.png")));
  ASSERT_TRUE(view);
  ASSERT_TRUE(coverShown(view));
  // Top right with a margin of 10: 1920 - 320 - 10 = 1590, and y is the margin itself.
  EXPECT_EQ(Application::instance()->pBubbleWidget->pos(), QPoint(1590, 10));
  save(view, "bubble_mainframe.png");

  // show() deletes the former window first, which turns view null until the new page is assigned
  // to it.
  view = show(QString(R"({"msg_type":20002,"data":{"list":[{"title":"长安十二时辰","img":"%1",)"
                      R"("url":"https://v.example/b/20/301.html"}]}})")
                  .arg(url("/book.png")));
  ASSERT_TRUE(view);
  ASSERT_TRUE(coverShown(view));
  save(view, "bubble_bookedtitle.png");

  view = show(R"({"msg_type":88005,"data":{"id":1201,"title":"台风“海葵”今晚登陆，沿海地区注意防范",)"
              R"("content":"气象台发布台风橙色预警，预计今晚至明晨在福建沿海登陆，请关注最新消息。"}})");
  ASSERT_TRUE(view);
  // Bottom right for this 460 x 148 page: 1920 - 460 - 10 = 1450 and 1080 - 148 - 10 = 922.
  EXPECT_EQ(Application::instance()->pBubbleWidget->pos(), QPoint(1450, 922));
  save(view, "bubble_pushtext.png");

  // Markup in a push's texts shows as typed.
  view = show(R"({"msg_type":88005,"data":{"id":1203,"title":"<b>加粗</b> <a href=\"file:///etc/passwd\">链接</a>",)"
              R"("content":"<i>斜体</i> <a href=\"https://evil.example/\">https://evil.example/</a> &amp; 5 < 6"}})");
  ASSERT_TRUE(view);
  save(view, "bubble_pushtext_markup.png");

  view = show(QString(R"({"msg_type":88005,"data":{"id":1202,"title":"周末影院：星际穿越",)"
                      R"("image":"%1","tipImage":"%2","tipContent":"独家首播",)"
                      R"("content":"诺兰经典科幻巨作重磅回归，带你穿越虫洞，探索宇宙尽头的爱与希望。"}})")
                  .arg(url("/cover.png"), url("/tag.png")));
  ASSERT_TRUE(view);
  ASSERT_TRUE(coverShown(view));
  // The picture page also sits at the bottom right: 1920 - 320 - 10 = 1590, and y comes to 687.
  EXPECT_EQ(Application::instance()->pBubbleWidget->pos(), QPoint(1590, 1080 - 383 - 10));
  save(view, "bubble_pushimage.png");
}

}  // namespace

#include "BubblePageTest.moc"
