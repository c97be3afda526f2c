#pragma once

#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

namespace vxtest {

// A logged test of code that sends requests: the settings file open on the process's root, the task threads and
// the network layer up, and a test server listening on 127.0.0.1. The network layer goes down after each test.
class ServerTest : public LoggedTest {
 protected:
  static void SetUpTestSuite() { openSettingsOnProcessRoot(); }

  void SetUp() override {
    LoggedTest::SetUp();
    MThreadManager::getInstance();
    NetworkMgr::initialize();
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    NetworkMgr::unInitialize();
    server.stop();
    LoggedTest::TearDown();
  }

  TestHttpServer server;
};

}  // namespace vxtest
