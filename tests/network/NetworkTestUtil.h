#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QThread>
#include <memory>

#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

namespace vxtest {

// What one addRequest gave: the reply while it exists and every result it emitted.
struct Sent {
  QPointer<NetworkReply> reply;
  quint64 id = 0;
  QList<RequestTask> results;
  QList<QThread*> threads;  // the thread of each emission
};

// A fresh, initialised manager and a plain HTTP server per test.
class NetworkTest : public PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    MThreadManager::getInstance();
    NetworkMgr::initialize();
    ASSERT_TRUE(server.start());
  }

  void TearDown() override {
    NetworkMgr::unInitialize();
    server.stop();
    pump(20);
    PlatformRootTest::TearDown();
  }

  static void pump(int ms) {
    waitUntil([] { return false; }, ms);
  }

  // Hands `task` to the manager and records what its reply emits.
  std::shared_ptr<Sent> send(RequestTask& task) {
    auto sent = std::make_shared<Sent>();
    NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
    sent->id = task.uiRequestId;
    sent->reply = reply;
    if (reply) {
      QObject::connect(
          reply, &NetworkReply::requestFinished, reply,
          [sent](const RequestTask& t) {
            sent->results.append(t);
            sent->threads.append(QThread::currentThread());
          },
          Qt::DirectConnection);
    }
    return sent;
  }

  // Sends `task` and waits for its first result; a record with "no result" as error when none came.
  RequestTask run(RequestTask task, int timeoutMs = 8000) {
    auto sent = send(task);
    if (!sent->reply) {
      RequestTask none;
      none.strError = "refused";
      return none;
    }
    waitUntil([&] { return !sent->results.isEmpty(); }, timeoutMs);
    if (sent->results.isEmpty()) {
      RequestTask none;
      none.strError = "no result";
      return none;
    }
    return sent->results.first();
  }

  static RequestTask makeTask(int type, const QUrl& url, int timeoutSec = 5) {
    RequestTask t;
    t.nType = type;
    t.url = url;
    t.nTimeoutSec = timeoutSec;
    return t;
  }

  TestHttpServer server;
};

}  // namespace vxtest
