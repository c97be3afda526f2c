/*
 * Treats a RequestTask as a value and checks that it starts with known defaults, copies without
 * sharing changes and crosses threads whole. filledTask() sets fields to values other than their
 * defaults and expectSame() compares them one by one, so a field lost on the way shows up. In the
 * last test, Sender emits on a worker thread and Receiver stores what its slot gets on the test's
 * thread. A new field is covered only once it is added to both helpers.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <QVariantMap>

#include "framework/network/RequestTask.h"
#include "support/TestEnv.h"

namespace {

class Sender : public QObject {
  Q_OBJECT
 public:
  void send(const RequestTask& task) { emit requestFinished(task); }
 signals:
  void requestFinished(RequestTask task);
};

class Receiver : public QObject {
  Q_OBJECT
 public slots:
  void onFinished(RequestTask task) {
    received = task;
    thread = QThread::currentThread();
    ++count;
  }

 public:
  // Plain members suffice: the queued connection runs the slot on the test's thread, which also
  // reads them.
  RequestTask received;
  QThread* thread = nullptr;
  int count = 0;
};

RequestTask filledTask() {
  RequestTask t;
  t.listPendingUrls = {QUrl("http://127.0.0.2/a"), QUrl("http://127.0.0.3/a")};
  t.listFailedUrls = {QUrl("http://127.0.0.1/failed")};
  t.nType = MTDownload;
  t.url = QUrl("https://127.0.0.1:8443/file.bin?x=1#frag");
  t.strRequestArg = QStringLiteral("/tmp/下载");
  t.strFileName = QStringLiteral("file.bin");
  t.mapRawHeaders = {{"User-Agent", "vx"}, {"X-Empty", ""}};
  t.mapFormFields = {{"name", "value"}};
  t.bShowProgress = true;
  t.bOverwriteFile = true;
  t.bUnusedFlag = true;
  t.bAbortBatchOnFail = true;
  t.bUploadByPut = true;
  t.bUseBackupHosts = false;
  t.nPartCount = 65535;
  t.nTimeoutSec = -3;
  t.varUserData1 = 42;
  t.varUserData2 = QStringLiteral("two");
  t.varUserData3 = QVariantMap{{"k", QVariantList{1, "x"}}};
  t.bFinished = true;
  t.bBatchAborted = true;
  t.bSuccess = true;
  // The explicit length 13 covers 4 letters, the nul and 8 more characters; without it the array
  // would end at the nul with 4 bytes.
  t.baContent = QByteArray("body\0with nul", 13);
  t.strError = QStringLiteral("timeout id = 7");
  t.httpStatusCode = 1007;
  t.uiRequestId = 0xFFFFFFFFFFFFFFFFull;
  // 1099511627776 needs more than 32 bits; cut to 32 it would become 0, the default.
  t.uiBatchId = 1ull << 40;
  t.headerMap = {{"Content-Type", "text/plain"}};
  return t;
}

// EXPECT goes on after a mismatch, so one run lists all the compared fields that differ.
void expectSame(const RequestTask& a, const RequestTask& b) {
  EXPECT_EQ(a.listPendingUrls, b.listPendingUrls);
  EXPECT_EQ(a.listFailedUrls, b.listFailedUrls);
  EXPECT_EQ(a.nType, b.nType);
  EXPECT_EQ(a.url, b.url);
  EXPECT_EQ(a.strRequestArg, b.strRequestArg);
  EXPECT_EQ(a.strFileName, b.strFileName);
  EXPECT_EQ(a.mapRawHeaders, b.mapRawHeaders);
  EXPECT_EQ(a.mapFormFields, b.mapFormFields);
  EXPECT_EQ(a.bShowProgress, b.bShowProgress);
  EXPECT_EQ(a.bOverwriteFile, b.bOverwriteFile);
  EXPECT_EQ(a.bUnusedFlag, b.bUnusedFlag);
  EXPECT_EQ(a.bAbortBatchOnFail, b.bAbortBatchOnFail);
  EXPECT_EQ(a.bUploadByPut, b.bUploadByPut);
  EXPECT_EQ(a.bUseBackupHosts, b.bUseBackupHosts);
  EXPECT_EQ(a.nPartCount, b.nPartCount);
  EXPECT_EQ(a.nTimeoutSec, b.nTimeoutSec);
  EXPECT_EQ(a.varUserData1, b.varUserData1);
  EXPECT_EQ(a.varUserData2, b.varUserData2);
  EXPECT_EQ(a.varUserData3, b.varUserData3);
  EXPECT_EQ(a.bFinished, b.bFinished);
  EXPECT_EQ(a.bBatchAborted, b.bBatchAborted);
  EXPECT_EQ(a.bSuccess, b.bSuccess);
  EXPECT_EQ(a.baContent, b.baContent);
  EXPECT_EQ(a.strError, b.strError);
  EXPECT_EQ(a.httpStatusCode, b.httpStatusCode);
  EXPECT_EQ(a.uiRequestId, b.uiRequestId);
  EXPECT_EQ(a.uiBatchId, b.uiBatchId);
  EXPECT_EQ(a.headerMap, b.headerMap);
}

TEST(RequestTaskTest, DefaultsAndKinds) {
  RequestTask t;
  EXPECT_EQ(t.nType, -1);
  EXPECT_TRUE(t.bUseBackupHosts);
  EXPECT_EQ(t.nPartCount, 5);
  EXPECT_EQ(t.nTimeoutSec, 5);
  EXPECT_EQ(t.httpStatusCode, 200);
  EXPECT_EQ(t.uiRequestId, 0u);
  EXPECT_EQ(t.uiBatchId, 0u);
  for (bool flag : {t.bShowProgress, t.bOverwriteFile, t.bUnusedFlag, t.bAbortBatchOnFail, t.bUploadByPut,
                    t.bFinished, t.bBatchAborted, t.bSuccess}) {
    EXPECT_FALSE(flag);
  }
  EXPECT_TRUE(t.listPendingUrls.isEmpty() && t.listFailedUrls.isEmpty() && t.url.isEmpty());
  EXPECT_TRUE(t.strRequestArg.isEmpty() && t.strFileName.isEmpty() && t.strError.isEmpty());
  EXPECT_TRUE(t.mapRawHeaders.isEmpty() && t.mapFormFields.isEmpty() && t.headerMap.isEmpty());
  EXPECT_TRUE(t.baContent.isEmpty());
  EXPECT_FALSE(t.varUserData1.isValid() || t.varUserData2.isValid() || t.varUserData3.isValid());

  // The kinds are pinned to 0 through 7 in this order, MTDownload being 1; the default -1 matches
  // none of them.
  const int kinds[] = {Download, MTDownload, Upload, Get, Post, Put, Delete, Head};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kinds[i], i);
}

TEST(RequestTaskTest, CopiesAreIndependent) {
  const RequestTask original = filledTask();
  RequestTask copy = original;
  copy.listPendingUrls.append(QUrl("http://other/"));
  copy.mapRawHeaders["User-Agent"] = "changed";
  copy.strError.append("!");
  copy.baContent[0] = 'B';
  copy.headerMap.clear();
  // Qt containers share their data until one is changed, so the original is compared with a
  // freshly built task to show that no edit to the copy reached it.
  expectSame(original, filledTask());

  RequestTask assigned;
  assigned = original;
  expectSame(assigned, original);
}

TEST(RequestTaskTest, RegisteredByNameAsDeclaredNonMovableMetatype) {
  const int id = qRegisterMetaType<RequestTask>("RequestTask");
  EXPECT_EQ(QMetaType::type("RequestTask"), id);
  const QMetaType::TypeFlags flags = QMetaType::typeFlags(id);
  EXPECT_TRUE(flags & QMetaType::WasDeclaredAsMetaType);
  EXPECT_TRUE(flags & QMetaType::NeedsConstruction);
  EXPECT_TRUE(flags & QMetaType::NeedsDestruction);
  // A movable type could be relocated by Qt containers as raw bytes instead of through its copy
  // constructor.
  EXPECT_FALSE(flags & QMetaType::MovableType);
}

TEST(RequestTaskTest, CrossesThreadsThroughQueuedSignalIntact) {
  qRegisterMetaType<RequestTask>("RequestTask");
  QThread worker;
  worker.start();
  Sender sender;
  sender.moveToThread(&worker);
  Receiver receiver;
  QObject::connect(&sender, &Sender::requestFinished, &receiver, &Receiver::onFinished, Qt::QueuedConnection);

  const RequestTask task = filledTask();
  // Posted to the worker's event loop, so send() runs there; the lambda holds its own copy of the
  // task.
  QMetaObject::invokeMethod(&sender, [&sender, task]() { sender.send(task); }, Qt::QueuedConnection);
  // The slot is called from this thread's event loop, so the wait has to run events.
  ASSERT_TRUE(vxtest::waitUntil([&]() { return receiver.count == 1; }));
  EXPECT_EQ(receiver.thread, QThread::currentThread());
  expectSame(receiver.received, task);

  // A QThread must not be destroyed while it runs, so its loop is ended and awaited before the
  // locals go; sender is then destroyed with no thread left serving it.
  worker.quit();
  worker.wait();
}

}  // namespace

#include "RequestTaskTest.moc"
