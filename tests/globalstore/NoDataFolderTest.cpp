#include "framework/vexo/VexoAppStorage.h"
#include "support/LogCapture.h"
#include "vxplatform/testing/control.h"
#include "win/shell.h"

namespace {

using NoDataFolderTest = vxtest::LoggedTest;

TEST_F(NoDataFolderTest, StoreWithoutDataFolderKeepsValuesInMemory) {
  VexoAppStorage* store = VexoAppStorage::getInstance();
  // Asked before init: the empty text converts to 0, which is kept.
  EXPECT_EQ(0, store->getVolume());
  EXPECT_EQ(1, countLines("error", "StorageBase::getValue", "LumaroAppStorage is not init, can't be used!"));

  vxplatform::setSpecialFolderFails(CSIDL_APPDATA, true);
  store->init();
  EXPECT_FALSE(store->isDisableVolume());
  EXPECT_FALSE(store->isDanmuSwitch());
  EXPECT_FALSE(store->isSkipVideoStartEnd());
  EXPECT_EQ(0, store->getDanmuDisplayArea());
  EXPECT_EQ(0, store->getDanmuDisplaySpeed());
  EXPECT_EQ(0, store->getDanmuDisplayAlpha());

  store->setDanmuSwitch(true);
  EXPECT_TRUE(store->isDanmuSwitch());
  EXPECT_FALSE(store->isLogined());
  EXPECT_EQ(QString(), store->getTicket());

  // The log lives in the data folder too: read it with the folder back.
  vxplatform::setSpecialFolderFails(CSIDL_APPDATA, false);
  EXPECT_EQ(1, countLines("error", "StorageBase::setValue", "LumaroAppStorage is not init, can't be used!"));
  EXPECT_EQ(1, countLines("error", "VexoAppStorage::getXmlStorageDir", "获取appdata目录失败"));
  // The volume read before init, the six values read by init, isLogined and getTicket.
  EXPECT_EQ(9, countLines("error", "StorageBase::getValue", "LumaroAppStorage is not init, can't be used!"));
  store->init();
  EXPECT_EQ(0, store->getVolume());
}

}  // namespace
