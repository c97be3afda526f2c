#pragma once
// A fresh root with the network layer up, the test server as both hosts of the wallpaper guide, and the
// client's channel and versions set to texts that change a query unless they are encoded.

#include <QString>

#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "framework/utils/CommonUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"
#include "support/ServerTest.h"
#include "win/registry.h"

namespace wpguidetest {

const QString kChannel = QStringLiteral("ch&1=2 #x");
// Versions are read once a process; every test sets the same.
const QString kAppVersion = QStringLiteral("10.1+beta&x");
const QString kResVersion = QStringLiteral("2#3?%");

class GuideTest : public vxtest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (HasFatalFailure()) return;
    VexoAppIniCfg::getInstance()->setSettingsValue("upgradeHost", server.baseUrl() + "/");
    VexoAppIniCfg::getInstance()->setSettingsValue("wpGuideHost", server.baseUrl());
    const wchar_t* clientKey = L"Software\\VEXOPCC";
    ASSERT_TRUE(CommonUtil::setAppReg(L"dch", kChannel.toStdWString().c_str(), clientKey, HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(CommonUtil::setAppReg(L"ver", kAppVersion.toStdWString().c_str(), clientKey, HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(CommonUtil::setAppReg(L"res", kResVersion.toStdWString().c_str(), clientKey, HKEY_CURRENT_USER));
  }

  // Lines of the log that contain text.
  int logCount(const QByteArray& text) const { return logText().count(text); }
};

}  // namespace wpguidetest
