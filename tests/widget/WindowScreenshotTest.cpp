/*
 * Renders the message boxes, the resize border, the native-frame window and the loading animation,
 * and saves a picture of each for people to look at. Every test brings its widget into a known
 * state, lets pending events run, checks a few colours in a grab and then calls save. The colour
 * checks only show that a part was drawn, not that it looks right. Message boxes block their
 * caller, so their pictures are taken from a callback that is registered before the box opens.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <iostream>

#include "MessageBoxDriver.h"
#include "WidgetTest.h"
#include "framework/widget/CommonLoading.h"
#include "framework/widget/QyCustomMessageBox.h"
#include "framework/widget/VxWinWindow.h"
#include "framework/widget/WindowBorderContainer.h"
#include "support/Screenshot.h"

namespace {

using namespace widgettest;

// The margin is added on both sides, so a 560 x 360 widget with the default 40 must give a 640 x
// 440 picture. A failed assertion leaves only this helper; the calling test goes on.
void save(QWidget* widget, const QString& name, int margin = 40) {
  const QString path = vxtest::saveScreenshot(widget, name, margin);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(QImage(path).size(), widget->size() + QSize(2 * margin, 2 * margin));
  std::cout << "screenshot: " << path.toStdString() << std::endl;
}

// Whether the picture has pixels close to colour (a sign that a part was drawn).
bool hasColour(const QImage& image, const QColor& colour) {
  // Looks at every second pixel of every second row, a quarter of the picture. That is enough for
  // icons and filled areas, but a line one pixel wide on an odd row can be missed.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      const QColor c = image.pixelColor(x, y);
      // Each channel may differ by up to 11, which leaves room for blending and rounding. A red of
      // 188 accepts 177 to 199.
      if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
          std::abs(c.blue() - colour.blue()) < 12) {
        return true;
      }
    }
  }
  return false;
}

using WindowScreenshotTest = HostStyledTest;

TEST_F(WindowScreenshotTest, MessageBoxes) {
  using Show = std::function<QMessageBox::StandardButton()>;
  const struct {
    const char* name;
    Show show;
    // The colour expected somewhere in the box. Some kinds share one, such as warning and
    // critical, so it proves that an icon was drawn but does not tell the kinds apart.
    QColor iconColour;
  } kinds[] = {
      {"information",
       [] {
         return QyCustomMessageBox::showInformation(nullptr, QStringLiteral("提示"),
                                                    QStringLiteral("视频已加入播放列表。"));
       },
       QColor(0x1e, 0x88, 0xe5)},
      {"success",
       [] {
         return QyCustomMessageBox::showSuccess(nullptr, QStringLiteral("下载完成"),
                                                QStringLiteral("《山海之间》第 12 集已下载完成。"));
       },
       QColor(0x2e, 0xb8, 0x4b)},
      {"question",
       [] {
         return QyCustomMessageBox::showQuestion(nullptr, QStringLiteral("退出"),
                                                 QStringLiteral("确定要退出 PeluTV 吗？"),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
       },
       QColor(0x3f, 0x51, 0xb5)},
      {"warning",
       [] {
         return QyCustomMessageBox::showWarning(nullptr, QStringLiteral("网络提示"),
                                                QStringLiteral("当前为移动网络，继续播放将消耗流量。"),
                                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
       },
       QColor(0xff, 0xc1, 0x07)},
      {"critical",
       [] {
         return QyCustomMessageBox::showCritical(nullptr, QStringLiteral("严重错误"),
                                                 QStringLiteral("播放组件已损坏，请重新安装。"));
       },
       QColor(0xff, 0xc1, 0x07)},
      {"error",
       [] {
         return QyCustomMessageBox::showError(nullptr, QStringLiteral("错误"),
                                              QStringLiteral("无法连接服务器（错误码 1003）。"));
       },
       QColor(0xe5, 0x39, 0x35)},
      {"checkbox-question",
       [] {
         return QyCustomMessageBox::showCheckBoxQuestion(nullptr, QStringLiteral("清空记录"),
                                                         QStringLiteral("同时删除已下载的视频文件"),
                                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
       },
       QColor(0x3f, 0x51, 0xb5)},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    bool shot = false;
    // Registered before kind.show(), because that call returns only when the box has been
    // answered. For the same reason the callback may use the loop's locals by reference.
    whenShown([&](QyCustomMessageBox* box) {
      box->move(100, 100);
      // Most kinds have no check box; where there is one, it is shown ticked.
      if (auto* check = box->findChild<QCheckBox*>()) check->setChecked(true);
      // Lets the move and the tick take effect before the box is grabbed.
      QCoreApplication::processEvents();
      EXPECT_TRUE(hasColour(box->grab().toImage(), kind.iconColour));
      save(box, QStringLiteral("QyCustomMessageBox-%1").arg(QLatin1String(kind.name)));
      shot = true;
      // Closes the box. Without this click kind.show() would not return and the test would hang.
      box->buttonBox()->buttons().first()->click();
    });
    kind.show();
    // Fails if the box closed or never appeared without the callback having run to its end.
    EXPECT_TRUE(shot);
  }
}

TEST_F(WindowScreenshotTest, BorderContainer) {
  QWidget window(nullptr, Qt::FramelessWindowHint);
  window.setStyleSheet(QStringLiteral("QWidget#page { background: #1f2229; } QLabel { color: #e6e6e6; }"));
  window.resize(560, 360);
  auto* page = new QWidget(&window);
  page->setObjectName(QStringLiteral("page"));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(32, 28, 32, 28);
  auto* heading = new QLabel(QStringLiteral("无边框窗口的缩放边框"), page);
  QFont font = heading->font();
  font.setPixelSize(22);
  heading->setFont(font);
  auto* body = new QLabel(QStringLiteral("沿窗口内侧排列八个缩放手柄：四条边（8 像素宽）和四个角。"
                                         "拖动任一手柄即可从该边或该角调整窗口大小，最小 400 × 260。\n"
                                         "Eight resize handles along the inside of the edge, shown here in orange."),
                          page);
  body->setWordWrap(true);
  pageLayout->addWidget(heading);
  pageLayout->addWidget(body);
  pageLayout->addStretch();

  // The minimum height is passed before the minimum width: 260, then 400, with handles 8 pixels
  // wide. Being declared after the window, the container is also destroyed before it.
  WindowBorderContainer container(&window, 0, 260, 400, 8);
  ASSERT_TRUE(showAt(&window, {80, 80}));
  // As a person sees it: the handles are nearly transparent.
  save(&window, QStringLiteral("WindowBorderContainer"));

  // The handles marked: edges orange, corners red.
  for (int kind = WindowBorderContainer::Left; kind <= WindowBorderContainer::RB; ++kind) {
    // Relies on the order of the enum, in which the four edges come before LT and the corners run
    // from there to RB.
    const bool corner = kind >= WindowBorderContainer::LT;
    container.border(kind)->setStyleSheet(corner
                                              ? QStringLiteral("QLabel { background-color: rgba(229, 57, 53, 0.9); }")
                                              : QStringLiteral("QLabel { background-color: rgba(255, 111, 0, 0.7); }"));
  }
  // A drag on the bottom-right corner first: 40 wider, 30 taller.
  WindowBorderContainer::WindowBorder* rb = container.border(WindowBorderContainer::RB);
  const QPoint from = rb->mapToGlobal(rb->rect().center());
  drag(rb, from, from + QPoint(40, 30));
  // The top-left corner stays at 80,80 while the size grows from 560 x 360 to 600 x 390.
  ASSERT_TRUE(waitForGeometry(&window, QRect(80, 80, 600, 390)));
  QCoreApplication::processEvents();
  const QImage marked = window.grab().toImage();
  // The page is 31,34,41 and the orange 255,111,0. Red is 0.7 * 255 + 0.3 * 31 = 187.8, green 0.7
  // * 111 + 0.3 * 34 = 87.9 and blue 0.3 * 41 = 12.3, which round to 188, 88 and 12.
  EXPECT_TRUE(hasColour(marked, QColor(188, 88, 12)));  // 70 % orange over the page
  save(&window, QStringLiteral("WindowBorderContainer-handles"));
}

TEST_F(WindowScreenshotTest, WinWindow) {
  VxWinWindow window;
  window.setWindowTitle(QStringLiteral("PeluTV 播放器 — VxWinWindow"));
  // The window's layout holds the title bar at 0 and the client widget at 1, so the content goes
  // into the second item.
  QWidget* client = window.layout()->itemAt(1)->widget();
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(24, 20, 24, 20);
  auto* heading = new QLabel(QStringLiteral("原生边框窗口"), client);
  QFont font = heading->font();
  font.setPixelSize(22);
  heading->setFont(font);
  auto* body = new QLabel(QStringLiteral("窗口自己回答命中测试：边缘 4 像素可调整大小，标题栏空白处可拖动，"
                                         "双击标题栏最大化。\nThe window answers the hit test itself: a 4-pixel "
                                         "band resizes it, the free part of the title bar moves it."),
                          client);
  body->setWordWrap(true);
  layout->addWidget(heading);
  layout->addWidget(body);
  layout->addStretch();
  ASSERT_TRUE(showAt(&window, {40, 40}));
  QCoreApplication::processEvents();
  const QImage image = window.grab().toImage();
  // Both samples avoid the content: y = 25 is halfway down the 50-pixel title bar, and y = 580
  // lies in the stretch that keeps the labels at the top.
  EXPECT_EQ(image.pixelColor(400, 25), QColor(0x52, 0xba, 0xff));   // the title bar's area
  EXPECT_EQ(image.pixelColor(400, 580), QColor(0xff, 0xff, 0xff));  // the client area
  save(&window, QStringLiteral("VxWinWindow"));
}

TEST_F(WindowScreenshotTest, LoadingAnimationFrames) {
  ManualAnimationDriver driver;
  // Installed before the widget exists, so that its animation runs on the driver's time and each
  // frame is the same on every run. The inner block destroys the widget before the driver is
  // removed.
  driver.install();
  {
    CommonLoading loading;
    loading.resize(480, 300);
    ASSERT_TRUE(showAt(&loading, {60, 60}));
    QPushButton* white = nullptr;
    for (QPushButton* b : loading.findChildren<QPushButton*>()) {
      // Finds the button by its place in the layout. If that position changes, the assertion below
      // stops the test before the null pointer is used.
      if (b->pos() == QPoint(147, 100)) white = b;
    }
    ASSERT_NE(white, nullptr);
    QAbstractAnimation* loop = loopOf(&loading, white);
    ASSERT_NE(loop, nullptr);
    // The times ascend because the driver moves one running loop forward from picture to picture.
    for (int ms : {400, 800, 2000}) {
      SCOPED_TRACE(ms);
      driver.advanceTo(loop, ms);
      QCoreApplication::processEvents();
      const QImage image = loading.grab().toImage();
      EXPECT_EQ(image.pixelColor(5, 5), QColor(0x18, 0x18, 0x18));
      EXPECT_TRUE(hasColour(image, QColor(0xff, 0x6f, 0x00)));
      save(&loading, QStringLiteral("CommonLoading-%1ms").arg(ms));
    }
  }
  driver.uninstall();
}

}  // namespace
