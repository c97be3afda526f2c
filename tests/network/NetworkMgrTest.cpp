/*
 * Drives NetworkMgr against a local HTTP server and checks the results its replies emit, the ids
 * it gives, its shutdown and its log lines. A test builds a RequestTask with makeTask, then hands
 * it to send, which records emissions in a shared Sent, or to run, which also waits and returns
 * the first result. Results arrive on the test thread, so waitUntil or pump has to run before a
 * recorded list is read. The fixture starts the manager before a test and releases it afterwards.
 * Tests that look at messages swap the process-wide Qt message handler and must put it back.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <spdlog/spdlog.h>

#include "framework/base/Log.h"
#include "NetworkTestUtil.h"

using namespace vxtest;

namespace {

class NetworkMgrTest : public NetworkTest {};

// The blocks build on each other: SetUp has already initialised the manager, so the first call
// here undoes that, and the id checks at the end compare with ids given out earlier.
TEST_F(NetworkMgrTest, LifecycleIdsAndRefusals) {
  NetworkMgr::unInitialize();
  NetworkMgr::unInitialize();  // a second call does nothing
  EXPECT_FALSE(NetworkMgr::isInitialized());
  EXPECT_FALSE(NetworkMgr::isInstantiated());

  // Before initialize: refused, the record untouched.
  RequestTask refused = makeTask(Get, server.url("/echo"));
  EXPECT_EQ(NetworkMgr::getInstance()->addRequest(refused), nullptr);
  EXPECT_EQ(refused.uiRequestId, 0u);
  EXPECT_TRUE(refused.listPendingUrls.isEmpty());
  // Drops the instance that getInstance gave without initialize, so that the regular start below
  // begins from nothing.
  NetworkMgr::deleteInstance();

  NetworkMgr::initialize();
  NetworkMgr* mgr = NetworkMgr::getInstance();
  EXPECT_TRUE(NetworkMgr::isInitialized());
  // 0 and 17 are refused while 1 and 16 are accepted, which fixes the range at 1 to 16 with both
  // ends included.
  EXPECT_FALSE(mgr->setMaxThreadCount(0));
  EXPECT_FALSE(mgr->setMaxThreadCount(17));
  EXPECT_TRUE(mgr->setMaxThreadCount(16));
  EXPECT_TRUE(mgr->setMaxThreadCount(1));
  EXPECT_EQ(mgr->maxThreadCount(), 1);

  // No URL at all: no id, no reply.
  RequestTask empty;
  empty.nType = Get;
  EXPECT_EQ(mgr->addRequest(empty), nullptr);
  EXPECT_EQ(empty.uiRequestId, 0u);

  // Ids follow each other and stay with the request.
  RequestTask a = makeTask(Get, server.url("/echo/a"));
  RequestTask b = makeTask(Get, server.url("/echo/b"));
  auto sa = send(a);
  auto sb = send(b);
  ASSERT_TRUE(sa->reply && sb->reply);
  EXPECT_GT(a.uiRequestId, 0u);
  // The difference of exactly one holds only while nothing else is sent between a and b.
  EXPECT_EQ(b.uiRequestId, a.uiRequestId + 1);
  EXPECT_EQ(a.url, server.url("/echo/a"));
  EXPECT_TRUE(a.listPendingUrls.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return sa->results.size() == 1 && sb->results.size() == 1; }));
  EXPECT_EQ(sa->results[0].uiRequestId, a.uiRequestId);
  EXPECT_TRUE(sa->results[0].bFinished);
  EXPECT_TRUE(sa->results[0].bSuccess);
  // send connects directly, so the recorded thread is the one that emitted, not one chosen by a
  // queued connection.
  EXPECT_EQ(sa->threads[0], qApp->thread());
  // The QPointer turns null when its object is deleted, so this shows that a reply goes away by
  // itself after delivering.
  EXPECT_TRUE(waitUntil([&] { return sa->reply.isNull() && sb->reply.isNull(); }));

  // A fresh instance after unInitialize; the ids go on.
  NetworkMgr::unInitialize();
  NetworkMgr::initialize();
  RequestTask c = makeTask(Get, server.url("/echo/c"));
  // run takes its task by value, so c keeps id 0 here and the comparison needs d. If a and b had
  // ids 1 and 2, c takes 3 and d must lie above 3; a counter that restarted would give d only 2.
  EXPECT_EQ(run(c).bSuccess, true);
  RequestTask d = makeTask(Get, server.url("/echo/d"));
  send(d);
  EXPECT_GT(d.uiRequestId, b.uiRequestId + 1);
}

// The first attempt goes to the first pending URL; a failure is retried on the next one unless its status lies in
// 200..400 or is 466. The request URL itself comes last.
TEST_F(NetworkMgrTest, RetryDecisionByStatus) {
  HttpResponse dropped = HttpResponse::text(200, QByteArray(4000, 'x'));
  dropped.dropAfterBytes = 10;
  HttpResponse unanswered;
  unanswered.closeWithoutAnswer = true;
  const HttpResponse late = HttpResponse::text(200, "late").withDelay(2500);

  // One case of the table: what the two pending URLs answer, the time limit for the request, and
  // the state expected in the single result.
  struct Row {
    const char* name;
    HttpResponse first;
    HttpResponse second;
    int timeoutSec;
    bool success;
    int status;
    QList<int> failed;   // indexes of the URLs in listFailedUrls (0 first, 1 second, 2 the request URL)
    QList<int> pending;  // indexes left in listPendingUrls
    QByteArray content;
  };
  // In "404 retried" the first URL fails and moves to the failed list, the second succeeds and is
  // in neither list, so {0} and {2} remain. In "all fail" the attempts end with 500, 404 and the
  // request URL's own 404: every index is in the failed list and nothing is pending. Where a
  // failure is delivered at once, the second URL is still pending, giving {0} and {1, 2}.
  const QList<Row> rows = {
      {"404 retried", HttpResponse::text(404, "gone"), HttpResponse::text(200, "second"), 5, true, 200, {0}, {2},
       "second"},
      {"401 retried", HttpResponse::text(401, "who"), HttpResponse::text(200, "second"), 5, true, 200, {0}, {2},
       "second"},
      {"503 retried", HttpResponse::text(503, "busy"), HttpResponse::text(200, "second"), 5, true, 200, {0}, {2},
       "second"},
      {"closed without answer retried", unanswered, HttpResponse::text(200, "second"), 5, true, 200, {0}, {2},
       "second"},
      {"dropped mid-body delivered", dropped, HttpResponse::text(200, "second"), 5, false, 200, {0}, {1, 2}, ""},
      {"time limit retried", late, HttpResponse::text(200, "second"), 1, true, 200, {0}, {2}, "second"},
      {"466 delivered", HttpResponse::text(466, "no"), HttpResponse::text(200, "second"), 5, false, 466, {0}, {1, 2},
       ""},
      {"400 delivered", HttpResponse::text(400, "bad"), HttpResponse::text(200, "second"), 5, false, 400, {0}, {1, 2},
       ""},
      {"302 without target delivered", HttpResponse::text(302, ""), HttpResponse::text(200, "second"), 5, false, 302,
       {0}, {1, 2}, ""},
      {"success delivered", HttpResponse::text(200, "first"), HttpResponse::text(200, "second"), 5, true, 200, {}, {1, 2},
       "first"},
      {"all fail", HttpResponse::text(500, "a"), HttpResponse::text(404, "b"), 5, false, 404, {0, 1, 2}, {}, ""},
  };

  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets paths of its own, such as /retry1/first, so no row meets the routes of
    // another.
    const QByteArray base = "/retry" + QByteArray::number(++n);
    server.setRoute(base + "/first", row.first);
    server.setRoute(base + "/second", row.second);
    server.setRoute(base + "/own", HttpResponse::text(404, "own"));
    const QList<QUrl> urls = {server.url(base + "/first"), server.url(base + "/second"), server.url(base + "/own")};

    RequestTask task = makeTask(Get, urls[2], row.timeoutSec);
    // The request URL is left out of this list. That index 2 turns up in the expected pending
    // lists shows that the manager appends it.
    task.listPendingUrls = {urls[0], urls[1]};
    auto sent = send(task);
    ASSERT_TRUE(sent->reply);
    EXPECT_EQ(task.url, urls[0]);
    ASSERT_TRUE(waitUntil([&] { return !sent->results.isEmpty(); }, 10000));
    // Leaves time for a wrong second result to arrive before the count is checked.
    pump(50);
    ASSERT_EQ(sent->results.size(), 1);
    const RequestTask& r = sent->results[0];
    EXPECT_EQ(r.bSuccess, row.success);
    EXPECT_EQ(r.httpStatusCode, row.status);
    EXPECT_EQ(r.uiRequestId, task.uiRequestId);
    if (row.success) {
      EXPECT_EQ(r.baContent, row.content);
    }
    // The table holds indexes because the real URLs depend on the server's address and the row's
    // prefix.
    QList<QUrl> failed, pending;
    for (int i : row.failed) failed << urls[i];
    for (int i : row.pending) pending << urls[i];
    EXPECT_EQ(r.listFailedUrls, failed);
    EXPECT_EQ(r.listPendingUrls, pending);
  }
}

TEST_F(NetworkMgrTest, StoppedRequestsGiveNoSignal) {
  server.setRoute("/slow", HttpResponse::text(200, "late").withDelay(400));

  // One request.
  RequestTask one = makeTask(Get, server.url("/slow"));
  auto s1 = send(one);
  // Waits until the server has the request, so that the stop meets one in flight and not one still
  // being set up.
  ASSERT_TRUE(waitUntil([&] { return server.requestCount("/slow") == 1; }));
  NetworkMgr::getInstance()->stopRequest(one.uiRequestId);
  // No events run between the stop and this check, so the reply must be gone by the time
  // stopRequest returns.
  EXPECT_TRUE(s1->reply.isNull());
  NetworkMgr::getInstance()->stopRequest(one.uiRequestId);

  // Everything, queued workers included.
  NetworkMgr::getInstance()->setMaxThreadCount(1);
  // With one pool thread, only one of these three requests can be running when the stop comes; the
  // others are still queued.
  QList<std::shared_ptr<Sent>> all;
  for (int i = 0; i < 3; ++i) {
    RequestTask t = makeTask(Get, server.url("/slow"));
    all << send(t);
  }
  // The count already stands at 1 from the request above, so 2 means that the first of these three
  // has arrived.
  ASSERT_TRUE(waitUntil([&] { return server.requestCount("/slow") >= 2; }));
  NetworkMgr::getInstance()->stopAllRequest();
  for (const auto& s : all) EXPECT_TRUE(s->reply.isNull());

  // Twice the 400 ms delay, so any answer to a stopped request would have come by now.
  pump(800);
  EXPECT_TRUE(s1->results.isEmpty());
  for (const auto& s : all) EXPECT_TRUE(s->results.isEmpty());

  // The next request clears the stop.
  NetworkMgr::getInstance()->setMaxThreadCount(4);
  RequestTask next = makeTask(Get, server.url("/echo"));
  EXPECT_TRUE(run(next).bSuccess);
}

TEST_F(NetworkMgrTest, LateAnswerGivesOneTimeLimitResult) {
  for (int timeoutSec : {0, 1}) {
    SCOPED_TRACE(timeoutSec);
    const QByteArray path = "/late" + QByteArray::number(timeoutSec);
    // The answer comes 400 ms after the limit: at 400 ms for a limit of 0, at 1400 ms for a limit
    // of 1 second.
    server.setRoute(path, HttpResponse::text(200, "late").withDelay(timeoutSec * 1000 + 400));
    RequestTask task = makeTask(Get, server.url(path), timeoutSec);
    auto sent = send(task);
    ASSERT_TRUE(waitUntil([&] { return !sent->results.isEmpty(); }, 5000));
    // Counted from the time limit result: 0 + 700 ms passes the answer at 400 ms, and 1000 + 600
    // ms passes the one at 1400 ms.
    pump(timeoutSec == 0 ? 700 : 600);  // past the server's answer
    ASSERT_EQ(sent->results.size(), 1);
    const RequestTask& r = sent->results[0];
    EXPECT_FALSE(r.bSuccess);
    // 1001 is no HTTP status from the server, which has not answered yet; it marks the time limit.
    EXPECT_EQ(r.httpStatusCode, 1001);
    EXPECT_EQ(r.strError, QString("timeout id = %1").arg(task.uiRequestId));
    EXPECT_TRUE(r.baContent.isEmpty());
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Faults that must not hang, crash or touch a manager that is gone

std::mutex g_handlerMutex;
QtMessageHandler g_previousHandler = nullptr;

// Turns Qt's complaint about a negative timer interval into an exception, which leaves through the
// Qt call that wrote the message and so reaches the code that started the timer. Other messages go
// on to the earlier handler, under a lock because any thread may write one.
void throwOnNegativeTimer(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  if (msg.contains("negative intervals")) throw std::runtime_error("timer refused");
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  if (g_previousHandler) g_previousHandler(type, context, msg);
}

TEST_F(NetworkMgrTest, ExceptionInWorkerGivesFailure) {
  g_previousHandler = qInstallMessageHandler(throwOnNegativeTimer);
  // The limit of -1 second is what makes the worker's timer interval negative and sets off the
  // handler.
  RequestTask task = makeTask(Get, server.url("/echo"), -1);
  const RequestTask r = run(task);
  qInstallMessageHandler(g_previousHandler);
  EXPECT_FALSE(r.bSuccess);
  EXPECT_EQ(r.strError, "NetworkRunnable::run() exception: timer refused");
  // Shows that the exception came before anything was sent.
  EXPECT_EQ(server.requestCount("/echo"), 0);
}

TEST_F(NetworkMgrTest, ThrowingHandlerDoesNotHoldItsWorker) {
  NetworkMgr::getInstance()->setMaxThreadCount(1);
  RequestTask first = makeTask(Get, server.url("/echo/1"));
  // Uses addRequest itself, since send would connect its own recording slot and this test needs
  // one that throws.
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(first);
  ASSERT_TRUE(reply);
  bool called = false;
  QObject::connect(
      reply, &NetworkReply::requestFinished, reply,
      [&](const RequestTask&) {
        // Set before the throw, because the wait below depends on it and nothing after the throw
        // runs.
        called = true;
        throw std::runtime_error("caller failed");
      },
      Qt::DirectConnection);
  ASSERT_TRUE(waitUntil([&] { return called; }));
  // The only pool thread is free again.
  RequestTask second = makeTask(Get, server.url("/echo/2"));
  EXPECT_TRUE(run(second).bSuccess);
}

TEST_F(NetworkMgrTest, ShutdownWithResultsInFlight) {
  server.setRoute("/quick", HttpResponse::text(200, "q"));
  QList<std::shared_ptr<Sent>> sent;
  for (int i = 0; i < 12; ++i) {
    RequestTask t = makeTask(Get, server.url("/quick"));
    sent << send(t);
  }
  // Results are on their way to this thread, which does not take them before the shutdown.
  const int busy = qMin(12, NetworkMgr::getInstance()->maxThreadCount());
  // Sleeps instead of calling waitUntil, which would run this thread's events and deliver the
  // results too early. The loop gives up after about 2.5 seconds (500 times 5 ms).
  for (int i = 0; i < 500 && server.requestCount("/quick") < busy; ++i) QThread::msleep(5);
  QThread::msleep(100);
  NetworkMgr::unInitialize();
  EXPECT_FALSE(NetworkMgr::isInstantiated());
  // Runs whatever events the shutdown left behind; they must neither emit a result nor create the
  // manager again.
  pump(300);
  EXPECT_FALSE(NetworkMgr::isInstantiated());
  for (const auto& s : sent) {
    EXPECT_TRUE(s->reply.isNull());
    EXPECT_TRUE(s->results.isEmpty());
  }

  // The same through deleteInstance: the workers let go must not bring a new instance to life.
  NetworkMgr::initialize();
  for (int i = 0; i < 4; ++i) {
    RequestTask t = makeTask(Get, server.url("/quick"));
    send(t);
  }
  // Comes right after the sends, with no wait, so workers may be at any stage of their request.
  NetworkMgr::deleteInstance();
  EXPECT_FALSE(NetworkMgr::isInstantiated());
  pump(300);
  EXPECT_FALSE(NetworkMgr::isInstantiated());
  NetworkMgr::unInitialize();
}

TEST_F(NetworkMgrTest, RequestFromAnotherThreadIsServedOnTheManagersThread) {
  std::shared_ptr<Sent> sent = std::make_shared<Sent>();
  QThread* replyThread = nullptr;
  // The calling thread has no event loop and ends at once, so the reply can deliver only if it
  // lives on another thread. send is not used here: its direct connection would run on whichever
  // thread emits and so would not test the automatic type.
  std::thread caller([&] {
    RequestTask task = makeTask(Get, server.url("/echo/thread"));
    NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
    if (!reply) return;
    replyThread = reply->thread();
    sent->reply = reply;
    // Reply as context with the automatic type: runs where the reply lives.
    QObject::connect(reply, &NetworkReply::requestFinished, reply, [sent](const RequestTask& t) {
      sent->results.append(t);
      sent->threads.append(QThread::currentThread());
    });
  });
  // This thread runs no events until the caller has finished, so the connection is in place before
  // a result can be delivered here. The join also makes replyThread readable without a lock.
  caller.join();
  ASSERT_EQ(replyThread, qApp->thread());
  ASSERT_TRUE(waitUntil([&] { return !sent->results.isEmpty(); }));
  EXPECT_TRUE(sent->results[0].bSuccess);
  EXPECT_EQ(sent->threads[0], qApp->thread());
}

TEST_F(NetworkMgrTest, ReleaseAtProcessExit) {
  // The 20 second delay is longer than the 15 seconds the helper is given to finish, so a helper
  // that waited for its answer would fail the test.
  server.setRoute("/hang", HttpResponse::text(200, "late").withDelay(20000));
  // "input": the application ends once the server has the request; "0": the worker is still setting up its request.
  for (const char* quitAfter : {"input", "0"}) {
    SCOPED_TRACE(quitAfter);
    // The server keeps counting across both rounds, so arrival is judged against the count at the
    // start of this one.
    const int seen = server.requestCount("/hang");
    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(VX_NETWORK_EXIT_HELPER, {server.url("/hang").toString(), quitAfter});
    ASSERT_TRUE(helper.waitForStarted());
    if (std::string(quitAfter) == "input") {
      ASSERT_TRUE(waitUntil([&] { return server.requestCount("/hang") > seen; }, 60000));
      // The helper's notifier reacts to readable input, whatever the text says.
      helper.write("quit\n");
    }
    ASSERT_TRUE(helper.waitForFinished(15000)) << helper.readAll().constData();
    const QByteArray output = helper.readAll();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << output.constData();
    // The helper returns 2 without a URL and 3 when its request is refused, so 0 also shows that
    // the request was accepted.
    EXPECT_EQ(helper.exitCode(), 0) << output.constData();
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Log lines

std::mutex g_linesMutex;
QStringList g_lines;
// Collects messages without passing them on. The lock is needed because messages can come from
// other threads.
void captureLines(QtMsgType, const QMessageLogContext&, const QString& msg) {
  std::lock_guard<std::mutex> lock(g_linesMutex);
  g_lines << msg;
}

TEST_F(NetworkMgrTest, LogLinesNameUrlsWithoutQueryAndFragment) {
  // spdlog refuses a second logger under a name already registered, so the registry is emptied
  // before init.
  spdlog::drop_all();
  Log::getInstance().init("network", L"logs/network.log");
  {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.clear();
  }
  QtMessageHandler previous = qInstallMessageHandler(captureLines);

  // The redirect target carries its own token and fragment, so the line written for the followed
  // URL is tested as well as the one for the first.
  server.setRoute("/secret/start", HttpResponse::redirect(302, "/secret/next?token=TOKEN2#frag2"));
  server.setRoute("/secret/next", HttpResponse::text(404, "missing"));
  QUrl url = server.url("/secret/start?token=TOKEN1#frag1");
  url.setUserInfo("user:PASSWORD");
  RequestTask task = makeTask(Get, url);
  const RequestTask r = run(task);
  // Type 42 and the FTP delete below are both unsupported; they bring out the refusal messages,
  // which also name a URL.
  RequestTask bad = makeTask(42, server.url("/secret/start?token=TOKEN3"));
  run(bad);
  RequestTask ftp = makeTask(Delete, QUrl("ftp://127.0.0.1:1/secret/x?token=TOKEN4"));
  run(ftp);

  qInstallMessageHandler(previous);
  spdlog::drop_all();
  EXPECT_EQ(r.httpStatusCode, 404);

  QStringList lines;
  {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    lines = g_lines;
  }
  const QString all = lines.join('\n');
  EXPECT_TRUE(all.contains("add request, id = " + QString::number(r.uiRequestId))) << qPrintable(all);
  EXPECT_TRUE(all.contains("/secret/start")) << qPrintable(all);
  EXPECT_TRUE(all.contains("redirectUrl : " + server.baseUrl() + "/secret/next")) << qPrintable(all);
  EXPECT_TRUE(all.contains("Unsupported type 42")) << qPrintable(all);
  EXPECT_TRUE(all.contains("Unsupported FTP request type[DELETE], url: ftp://127.0.0.1:1/secret/x")) << qPrintable(all);
  // Searching for the common part "TOKEN" covers TOKEN1 to TOKEN4; the numbers show in the printed
  // log which URL leaked.
  for (const char* secret : {"TOKEN", "frag", "PASSWORD"}) EXPECT_FALSE(all.contains(secret)) << secret << "\n" << qPrintable(all);
}

// A failed status that is not followed: each kind writes its own status line, and the body joins the error text.
TEST_F(NetworkMgrTest, FailedStatusLineOfEachKind) {
  spdlog::drop_all();
  Log::getInstance().init("network", L"logs/network.log");
  const QString folder = root() + "/status";
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile upload(folder + "/up.zip");
  ASSERT_TRUE(upload.open(QIODevice::WriteOnly));
  upload.write("zip");
  upload.close();
  server.setRoute("/gone", HttpResponse::text(404, "missing"));
  server.setRoute("/gone.bin", HttpResponse::text(404, "missing"));

  // One request kind with the argument it needs: nothing for Get, the file to send for Upload, the
  // target folder for Download.
  struct Case {
    int type;
    const char* path;
    QString arg;
    // The three texts differ only in punctuation ("= 404", ": = 404", ": 404") and level, so a
    // pattern matches its own kind's line and not another's.
    const char* line;  // level tag of the echo, then the text
  } cases[] = {
      {Get, "/gone", QString(), "error : .*\\] HttpStatusCode = 404$"},
      {Upload, "/gone", upload.fileName(), "info : .*\\] HttpStatusCode: = 404$"},
      {Download, "/gone.bin", folder, "info : .*\\] HttpStatusCode: 404$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    {
      // Emptied for each case, so that the counts below belong to one request.
      std::lock_guard<std::mutex> lock(g_linesMutex);
      g_lines.clear();
    }
    QtMessageHandler previous = qInstallMessageHandler(captureLines);
    RequestTask task = makeTask(c.type, server.url(c.path));
    task.strRequestArg = c.arg;
    const RequestTask r = run(task);
    qInstallMessageHandler(previous);

    EXPECT_FALSE(r.bSuccess);
    EXPECT_EQ(r.httpStatusCode, 404);
    EXPECT_TRUE(r.strError.endsWith("missing")) << qPrintable(r.strError);
    // Taken only after the capturing handler is gone: the mutex is not recursive, so a message
    // written by this thread while holding it would block in captureLines.
    std::lock_guard<std::mutex> lock(g_linesMutex);
    EXPECT_EQ(g_lines.filter(QRegularExpression(c.line)).size(), 1) << qPrintable(g_lines.join('\n'));
    // The plain substring finds a status line of any kind, so a count of 1 rules out a second one
    // in another kind's wording.
    EXPECT_EQ(g_lines.filter("HttpStatusCode").size(), 1) << qPrintable(g_lines.join('\n'));
  }
  spdlog::drop_all();
}

}  // namespace
