/*
 * Renders the shadowed windows as a user would see them and saves the pictures. Each test fills a
 * window through dress, shows it at a fixed place and hands it to shoot, which checks a few
 * telling pixels before writing the file and reading it back. The window must be shown first,
 * because the title bar's position is taken from the finished layout. The shadow width passed to
 * shoot has to match the window's current margin: 20 for the window, 10 for the dialog, 0 when
 * maximized.
 */
#include <gtest/gtest.h>

#include <iostream>

#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "WidgetTest.h"
#include "framework/widget/VxShadowWindow.h"
#include "framework/widget/VxTitleBar.h"
#include "support/Screenshot.h"

namespace {

using namespace widgettest;

// The base fixture installs the host style sheet before the test body runs, so windows built there
// already pick up the dark bar that shoot looks for.
class ScreenshotTest : public HostStyledTest {
 protected:
  // Gives the window the host's icon (and a title when one is given) and fills its client area.
  static void dress(QWidget* window, QLayout* layout, const QString& title, const QString& heading,
                    const QString& text) {
    // An empty title leaves the window's own one in place, which the dialog test relies on.
    if (!title.isEmpty()) window->setWindowTitle(title);
    window->setWindowIcon(QIcon(QStringLiteral(":/images/logo.jpg")));
    auto* headingLabel = new QLabel(heading);
    QFont font = headingLabel->font();
    font.setPointSize(16);
    headingLabel->setFont(font);
    auto* body = new QLabel(text);
    body->setWordWrap(true);
    layout->addWidget(headingLabel);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("取消")));
    buttons->addWidget(new QPushButton(QStringLiteral("确定")));
    // The casts hold as long as callers pass a vertical box layout, as the client layouts here
    // are. The stretch takes the spare height and keeps the buttons at the bottom.
    static_cast<QVBoxLayout*>(layout)->addStretch();
    static_cast<QVBoxLayout*>(layout)->addLayout(buttons);
  }

  // Writes the window's picture and checks what a person would look for: the shadow around it
  // (none when it is maximized) and the title bar's colour inside it.
  static void shoot(QWidget* window, VxTitleBar* bar, const QString& name, int shadow) {
    const QImage grabbed = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // A failed ASSERT leaves just this helper, not the calling test, so shoot is the last step of
    // each test.
    ASSERT_EQ(grabbed.size(), window->size());
    if (shadow > 0) {
      EXPECT_EQ(qAlpha(grabbed.pixel(0, grabbed.height() / 2)), 0);
      // The innermost column of the band is dark enough for both widths: the ramp gives 30 at
      // distance 9 of 10 and 69 at distance 19 of 20.
      EXPECT_GT(qAlpha(grabbed.pixel(shadow - 1, grabbed.height() / 2)), 20);
    }
    const QPoint inBar = bar->mapTo(window, QPoint(bar->width() / 2, bar->height() / 2));
    // The same colour as #20242b for #titleBar1 in HostStyledTest; the two have to change
    // together.
    EXPECT_EQ(QColor(grabbed.pixel(inBar)), QColor(0x20, 0x24, 0x2b));

    const QString path = vxtest::saveScreenshot(window, name, shadow > 0 ? 40 : 0);
    ASSERT_FALSE(path.isEmpty());
    const QImage written(path);
    // A shadowed window gets 40 extra pixels on each side, so 800 by 600 becomes 880 by 680.
    EXPECT_EQ(written.size(), window->size() + QSize(2, 2) * (shadow > 0 ? 40 : 0));
    std::cout << "screenshot: " << path.toStdString() << std::endl;
  }
};

TEST_F(ScreenshotTest, CustomWindow) {
  VxCustomWindow window;
  dress(&window, window.clientLayout(), QStringLiteral("PeluTV 播放器 — VxCustomWindow"),
        QStringLiteral("欢迎使用 PeluTV"),
        QStringLiteral("无边框窗口：拖动标题栏移动窗口，拖动边缘调整大小，双击标题栏最大化。"
                       "\nA frameless window with a painted drop shadow, a custom title bar and a client area."));
  ASSERT_TRUE(showAt(&window, {60, 60}));
  shoot(&window, window.titleBar(), QStringLiteral("VxCustomWindow"), 20);
}

TEST_F(ScreenshotTest, CustomDialog) {
  QyCustomDialog dialog;
  dress(&dialog, dialog.clientLayout(), QString(), QStringLiteral("提示"),
        QStringLiteral("确定要清空播放记录吗？\nClear the play history?"));
  ASSERT_TRUE(showAt(&dialog, {200, 150}));
  shoot(&dialog, dialog.titleBar(), QStringLiteral("QyCustomDialog"), 10);
}

TEST_F(ScreenshotTest, MaximizedCustomWindow) {
  VxCustomWindow window;
  dress(&window, window.clientLayout(), QStringLiteral("PeluTV 播放器 — 最大化 (maximized)"),
        QStringLiteral("最大化窗口"),
        QStringLiteral("最大化时阴影边距为 0，最大化按钮显示为“还原”。\n"
                       "Maximized: the shadow band is gone and the maximize button shows restore."));
  ASSERT_TRUE(showAt(&window, {60, 60}));
  // The geometry passed here matters just when restoring; on this first click the helper waits for
  // the screen's available area instead.
  ASSERT_TRUE(clickMaximizeButton(window.titleBar(), &window, window.frameGeometry()));
  EXPECT_TRUE(window.isMaximized());
  EXPECT_EQ(window.rootWidget()->contentsMargins(), QMargins());
  EXPECT_EQ(window.titleBar()->maximizeButton()->property("maximizeProperty").toString(), "restore");
  shoot(&window, window.titleBar(), QStringLiteral("VxCustomWindow-maximized"), 0);
}

}  // namespace
