// The desktop stand-ins: what they accept and what they record.
#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "vxplatform/testing/desktop.h"
#include "win/shlobj.h"
#include "win/user.h"

namespace {

class DesktopTest : public vxtest::PlatformRootTest {};

TEST_F(DesktopTest, ActiveDesktopRecordsWhatEachApplyChangesApplies) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  IActiveDesktop* desktop = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ActiveDesktop, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveDesktop,
                             reinterpret_cast<void**>(&desktop)),
            S_OK);
  WALLPAPEROPT options = {sizeof(WALLPAPEROPT), WPSTYLE_SPAN};
  EXPECT_EQ(desktop->SetWallpaper(L"/pics/\u58c1.png", 0), S_OK);
  EXPECT_EQ(desktop->SetWallpaperOptions(&options, 0), S_OK);
  // Refused options change nothing.
  WALLPAPEROPT shortRecord = {4, WPSTYLE_TILE};
  WALLPAPEROPT unknownStyle = {sizeof(WALLPAPEROPT), 6};
  // The first record is refused for its size field, which covers only one of its two DWORDs, the
  // second for its style. WPSTYLE_SPAN from before must survive both.
  EXPECT_EQ(desktop->SetWallpaperOptions(&shortRecord, 0), E_INVALIDARG);
  EXPECT_EQ(desktop->SetWallpaperOptions(&unknownStyle, 0), E_INVALIDARG);
  EXPECT_EQ(desktop->SetWallpaper(nullptr, 0), E_INVALIDARG);
  // The Set calls only stage values: nothing is recorded before ApplyChanges, which then puts
  // wallpaper, style and its flags into one record.
  EXPECT_TRUE(vxplatform::activeDesktopChanges().empty());
  EXPECT_EQ(desktop->ApplyChanges(AD_APPLY_SAVE), S_OK);
  desktop->Release();
  CoUninitialize();

  // Read after the object is released and COM closed, so the records must not depend on the
  // desktop that made them.
  const auto changes = vxplatform::activeDesktopChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].wallpaper, L"/pics/\u58c1.png");
  EXPECT_EQ(changes[0].style, static_cast<DWORD>(WPSTYLE_SPAN));
  EXPECT_EQ(changes[0].applyFlags, static_cast<DWORD>(AD_APPLY_SAVE));
}

TEST_F(DesktopTest, SystemParametersRecordOnlyTheActionsTheyKnow) {
  // The tab in the name must come back unchanged in the record's text.
  wchar_t picture[] = L"/pics/a\tb.png";
  EXPECT_TRUE(SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, picture, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
  EXPECT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVETIMEOUT, 600, nullptr, 0));
  // An unknown action fails and leaves no record, which is why two calls are counted below, not
  // three.
  EXPECT_FALSE(SystemParametersInfoW(0x0072, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const auto calls = vxplatform::systemParametersCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].action, static_cast<UINT>(SPI_SETDESKWALLPAPER));
  EXPECT_EQ(calls[0].text, picture);
  EXPECT_EQ(calls[0].winIni, static_cast<UINT>(SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
  EXPECT_EQ(calls[1].action, static_cast<UINT>(SPI_SETSCREENSAVETIMEOUT));
  EXPECT_EQ(calls[1].uiParam, 600u);

  // The records keep the latest calls only.
  for (UINT i = 0; i < 300; ++i) SystemParametersInfoW(SPI_SETSCREENSAVETIMEOUT, i, nullptr, 0);
  const auto kept = vxplatform::systemParametersCalls();
  ASSERT_EQ(kept.size(), 256u);
  // Two calls above and 300 here make 302, of which 256 stay: the oldest 46 go, that is the first
  // two and the values 0 to 43.
  EXPECT_EQ(kept.front().uiParam, 44u);
  EXPECT_EQ(kept.back().uiParam, 299u);
  vxplatform::clearDesktopRecords();
  EXPECT_TRUE(vxplatform::systemParametersCalls().empty());
}

}  // namespace
