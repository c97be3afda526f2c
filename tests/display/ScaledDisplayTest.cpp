// Runs with QT_SCALE_FACTOR=1.5: the primary screen has a device pixel ratio of 1.5.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "framework/utils/DpiManager.h"
#include "framework/utils/SystemUtil.h"
#include "vxplatform/testing/display.h"

namespace {

TEST(ScaledDisplay, FactorsFollowTheScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), 1.5);
  EXPECT_DOUBLE_EQ(SystemUtil::getPrimaryDPI(), 1.5);
  // The system DPI includes the scaling.
  EXPECT_EQ(DpiManager::GetSystemDPI(), static_cast<unsigned>(std::lround(screen->logicalDotsPerInchX() * 1.5)));
  // At 150 %: the fix factor takes the pixel ratio out again.
  vxplatform::setSystemDpi(144);
  EXPECT_DOUBLE_EQ(SystemUtil::getDpiFixFactor(), 1.0);
  EXPECT_DOUBLE_EQ(SystemUtil::getPrimaryWinDPI(false), 1.5);
  // The resolution is in device pixels, Qt's geometry in scaled ones.
  EXPECT_EQ(SystemUtil::getSysResolution(), QString("%1*%2")
                                                .arg(qRound(screen->geometry().width() * 1.5))
                                                .arg(qRound(screen->geometry().height() * 1.5)));
}

}  // namespace
