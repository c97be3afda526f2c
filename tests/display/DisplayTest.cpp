/*
 * Checks the DPI, resolution, zoom and screensaver functions of DpiManager and SystemUtil. The
 * tests force what the system reports through vxplatform setters and compare the results with
 * values worked out by hand or taken from Qt's primary screen. Forced values, the process's DPI
 * awareness, the stored DPI factor and the widget zoom all outlive a single call, so the order of
 * the steps matters. The DPI fixture undoes the forced values after each test.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <thread>

#include "framework/utils/DpiManager.h"
#include "framework/utils/SystemUtil.h"
#include "support/LogCapture.h"
#include "vxplatform/testing/display.h"
#include "vxplatform/testing/modules.h"
#include "win/error.h"
#include "win/libloader.h"
#include "win/power.h"
#include "win/shellscaling.h"

namespace {

class DpiTest : public vxtest::LoggedTest {
 protected:
  void TearDown() override {
    // A DPI of 0 lifts the forced value. The awareness needs its own reset because measuring the
    // factor changes it.
    vxplatform::setSystemDpi(0);
    vxplatform::setPrimaryScreenSize(0, 0);
    vxplatform::setWindowsVersion(0);
    vxplatform::setProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    vxplatform::resetSystemFunctions();
    LoggedTest::TearDown();
  }
};

TEST_F(DpiTest, SystemDpiAndFactorAt150Percent) {
  vxplatform::setSystemDpi(144);
  EXPECT_EQ(DpiManager::GetSystemDPI(), 144u);
  // 144 / 96 = 1.5.
  EXPECT_DOUBLE_EQ(DpiManager::GetDPIFactor(), 1.5);
  // Measured while system aware, left unaware.
  EXPECT_EQ(vxplatform::processDpiAwareness(), PROCESS_DPI_UNAWARE);
  // GetSystemDPI() does not switch the awareness itself, and an unaware process is told 96
  // whatever the real DPI. The factor below still follows the screen because GetDPIFactor()
  // switches before it measures.
  EXPECT_EQ(DpiManager::GetSystemDPI(), 96u);
  // Unforced, the screen's logical DPI at its pixel ratio.
  vxplatform::setSystemDpi(0);
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_DOUBLE_EQ(DpiManager::GetDPIFactor(), std::lround(screen->logicalDotsPerInchX() * screen->devicePixelRatio()) / 96.0);
  // DPI queries write nothing to the log.
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(DpiTest, FactorOnOlderWindows) {
  struct Case {
    int version;
    int awarenessAfter;
  };
  // Windows 10 and 7 switch awareness, Vista does not; 7 and older read the screen DC.
  const Case cases[] = {{0x00c0, PROCESS_DPI_UNAWARE}, {0x0090, PROCESS_DPI_UNAWARE}, {0x0080, PROCESS_PER_MONITOR_DPI_AWARE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    vxplatform::setWindowsVersion(c.version);
    // The round before may have left the process unaware. Without this reset the last case could
    // not show that the awareness stays untouched.
    vxplatform::setProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    vxplatform::setSystemDpi(120);
    EXPECT_DOUBLE_EQ(DpiManager::GetDPIFactor(), 1.25);
    EXPECT_EQ(vxplatform::processDpiAwareness(), c.awarenessAfter);
  }
}

TEST_F(DpiTest, SystemFunctionsLookedUpByName) {
  // Module names match in any letter case, and a full path leads to the same handle.
  HMODULE user32 = GetModuleHandleA("USER32.DLL");
  ASSERT_NE(user32, nullptr);
  EXPECT_EQ(GetModuleHandleW(L"C:\\Windows\\System32\\user32.dll"), user32);
  EXPECT_NE(GetProcAddress(user32, "GetDpiForSystem"), nullptr);
  vxplatform::setSystemFunctionPresent("user32.dll", "GetDpiForSystem", false);
  EXPECT_EQ(GetProcAddress(user32, "GetDpiForSystem"), nullptr);
  // The error code is read straight after the failed lookup, before another call can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(user32, "NoSuchFunction"), nullptr);
  vxplatform::resetSystemFunctions();
  EXPECT_NE(GetProcAddress(user32, "GetDpiForSystem"), nullptr);
  // Real modules answer through the dynamic linker.
  HMODULE libc = GetModuleHandleA("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(GetProcAddress(libc, "getpid"), nullptr);
  EXPECT_EQ(GetProcAddress(libc, "no_such_symbol_here"), nullptr);
}

// Passing true measures and stores the factor, while false returns the stored one. So 192 DPI
// still reads as 1.5 until the next true gives 192 / 96 = 2.0.
TEST_F(DpiTest, PrimaryWinDpiIsKeptUntilRefreshed) {
  vxplatform::setSystemDpi(144);
  EXPECT_DOUBLE_EQ(SystemUtil::getPrimaryWinDPI(true), 1.5);
  vxplatform::setSystemDpi(192);
  EXPECT_DOUBLE_EQ(SystemUtil::getPrimaryWinDPI(false), 1.5);
  EXPECT_DOUBLE_EQ(SystemUtil::getPrimaryWinDPI(true), 2.0);
  // getDpiFixFactor measures again and shares the stored factor (device pixel ratio 1 here).
  vxplatform::setSystemDpi(120);
  EXPECT_DOUBLE_EQ(SystemUtil::getDpiFixFactor(), 1.25);
  EXPECT_DOUBLE_EQ(SystemUtil::getPrimaryWinDPI(false), 1.25);
}

TEST_F(DpiTest, ScreenFacts) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(SystemUtil::getSysResolution(),
            QString("%1*%2").arg(screen->geometry().width()).arg(screen->geometry().height()));
  vxplatform::setPrimaryScreenSize(2560, 1440);
  EXPECT_EQ(SystemUtil::getSysResolution(), "2560*1440");
  // The forced size reaches only the resolution text; this rectangle still follows Qt's screen.
  EXPECT_EQ(SystemUtil::getPrimaryScreenRc(), screen->availableGeometry());
  EXPECT_TRUE(SystemUtil::getPrimaryScreenRc().isValid());
  EXPECT_DOUBLE_EQ(SystemUtil::getPrimaryDPI(), 1.0);
}

using ZoomTest = vxtest::LoggedTest;

// The level is the logarithm of the factor to base 1.2: 1.44 is 1.2 squared and gives 2, and 1 /
// 1.2 gives -1.
TEST_F(ZoomTest, ZoomLevels) {
  const struct {
    double factor;
    double level;
  } cases[] = {{1.0, 0}, {1.2, 1}, {1.44, 2}, {1 / 1.2, -1}, {0.5, std::log(0.5) / std::log(1.2)}};
  for (const auto& c : cases) EXPECT_NEAR(SystemUtil::getZoomLevelFactor(c.factor), c.level, 1e-12) << c.factor;
  EXPECT_TRUE(logLines().isEmpty());

  const QByteArray text = "错误：对数要求 a > 0, b > 0 且 b ≠ 1";
  // Zero and negative factors have no logarithm and return 0. That is also the correct level for
  // factor 1, so only the log line tells them apart.
  EXPECT_EQ(SystemUtil::getZoomLevelFactor(0), 0);
  EXPECT_EQ(countLines("info", "SystemUtil::getZoomLevelFactor", text), 1);
  EXPECT_EQ(SystemUtil::getZoomLevelFactor(-2), 0);
  // The count covers the whole test, so the second failure brings it to 2.
  EXPECT_EQ(countLines("info", "SystemUtil::getZoomLevelFactor", text), 2);
}

TEST_F(ZoomTest, MainWidgetZoomIgnoresZero) {
  EXPECT_DOUBLE_EQ(SystemUtil::getMainWidgetZoom(), 1.0);
  SystemUtil::setMainWidgetZoom(0);
  EXPECT_DOUBLE_EQ(SystemUtil::getMainWidgetZoom(), 1.0);
  SystemUtil::setMainWidgetZoom(1.25);
  SystemUtil::setMainWidgetZoom(0);
  EXPECT_DOUBLE_EQ(SystemUtil::getMainWidgetZoom(), 1.25);
  // The zoom outlives the test, so the starting value 1.0 is put back.
  SystemUtil::setMainWidgetZoom(1.0);
}

using ScreensaverTest = vxtest::LoggedTest;

TEST_F(ScreensaverTest, ExecutionStateOfTheCallingThread) {
  SystemUtil::DisableScreensaver();
  EXPECT_EQ(vxplatform::threadExecutionState(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  // It starts at 1 so that the 0 checked below must have come from the other thread. join() makes
  // the value ready to read.
  unsigned other = 1;
  std::thread([&] { other = vxplatform::threadExecutionState(); }).join();
  EXPECT_EQ(other, 0u);
  SystemUtil::EnableScreensaver();
  // ES_CONTINUOUS alone drops the display and system requirements set before.
  EXPECT_EQ(vxplatform::threadExecutionState(), ES_CONTINUOUS);
  EXPECT_EQ(countLines("info", "SystemUtil::DisableScreensaver", "system disable screensaver"), 1);
  EXPECT_EQ(countLines("info", "SystemUtil::EnableScreensaver", "system enable screensaver"), 1);
}

}  // namespace
