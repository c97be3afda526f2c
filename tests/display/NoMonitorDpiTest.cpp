// The system lacks GetDpiForMonitorInternal from the start, before anything looks it up.
#include <gtest/gtest.h>

#include "framework/utils/DpiManager.h"
#include "framework/utils/SystemUtil.h"
#include "vxplatform/testing/display.h"
#include "vxplatform/testing/modules.h"
#include "win/shellscaling.h"

namespace {

const bool g_monitorDpiMissing =
    (vxplatform::setSystemFunctionPresent("user32.dll", "GetDpiForMonitorInternal", false), true);

TEST(NoMonitorDpi, FallsBackTo96) {
  ASSERT_TRUE(g_monitorDpiMissing);
  vxplatform::setSystemDpi(144);
  EXPECT_EQ(DpiManager::GetSystemDPI(), 96u);
  EXPECT_DOUBLE_EQ(DpiManager::GetDPIFactor(), 1.0);
  EXPECT_DOUBLE_EQ(SystemUtil::getPrimaryWinDPI(false), 1.0);
  // Awareness is still switched: that function is there.
  EXPECT_EQ(vxplatform::processDpiAwareness(), PROCESS_DPI_UNAWARE);
  // Once looked up as missing, it stays missing for the process.
  vxplatform::resetSystemFunctions();
  vxplatform::setProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  EXPECT_EQ(DpiManager::GetSystemDPI(), 96u);
}

}  // namespace
