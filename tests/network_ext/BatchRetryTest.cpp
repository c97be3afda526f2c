/*
 * Runs requests through the shared NetworkMgr against local test servers and checks which URLs a
 * request tries, and what a batch emits and in which order. The retry tests feed JSON from
 * retryConfig() to addRetryConfig() and read the resulting attempts back with attemptsFor(). The
 * batch tests start their members with sendBatch(), whose log collects the reply's results and the
 * manager's end signal while waitUntil() or pump() lets time pass. Retry hosts add up inside the
 * manager, so a test that needs a clean table has to initialize it again.
 */
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include "network/NetworkTestUtil.h"
#include "support/TestMultipart.h"

using namespace vxtest;

namespace {

// What one batch reply emitted, and the manager's batch signals, in order.
// Every emission of a manager signal with two values.
struct ProgressLog {
  QList<QPair<quint64, qint64>> calls;
};

// Works for any manager signal that carries an id and a byte count. The log is shared with the
// connected lambda, so it stays valid for as long as either the test or the connection holds it.
template <typename Signal>
std::shared_ptr<ProgressLog> record(NetworkMgr* mgr, Signal signal) {
  auto log = std::make_shared<ProgressLog>();
  QObject::connect(mgr, signal, mgr, [log](quint64 id, qint64 bytes) { log->calls.append({id, bytes}); });
  return log;
}

// Results come from the batch's own reply and ends from the manager, so two separate lists could
// not show which came first. `order` notes both kinds in one sequence.
struct BatchLog {
  QList<RequestTask> results;
  QList<QThread*> resultThreads;
  QList<QPair<quint64, bool>> ends;
  QStringList order;  // "result" and "end" in the order they came
};

class BatchRetryTest : public NetworkTest {
 protected:
  NetworkMgr* mgr() { return NetworkMgr::getInstance(); }

  // Starts `tasks` as a batch and records what it emits.
  std::shared_ptr<BatchLog> sendBatch(QVector<RequestTask>& tasks, quint64& batchId) {
    // The caller always gets a log, also when the batch is refused. It then stays empty, and
    // `batchId` is whatever addBatchRequest left in it.
    auto log = std::make_shared<BatchLog>();
    NetworkReply* reply = mgr()->addBatchRequest(tasks, batchId);
    if (!reply) return log;
    // The direct connection runs the lambda on the thread that emits, which is what makes the
    // recorded thread meaningful. A queued call would show the receiver's thread instead.
    QObject::connect(
        reply, &NetworkReply::requestFinished, reply,
        [log](const RequestTask& t) {
          log->results.append(t);
          log->resultThreads.append(QThread::currentThread());
          log->order.append("result");
        },
        Qt::DirectConnection);
    // `batchId` refers to a variable of the caller. The lambda below keeps this copy, so it does
    // not depend on that variable's lifetime or on later changes to it.
    const quint64 id = batchId;
    // The manager emits this signal for every batch, hence the filter by id. With `reply` as the
    // context object, the connection ends together with the reply.
    QObject::connect(mgr(), &NetworkMgr::batchRequestFinished, reply, [log, id](quint64 b, bool ok) {
      if (b != id) return;
      log->ends.append({b, ok});
      log->order.append("end");
    });
    return log;
  }

  // The URLs that addRequest lines up for `url`, first attempt first. The request is of no known kind, so its
  // first attempt ends at once without touching the network and without a retry.
  QList<QUrl> attemptsFor(const QUrl& url, bool useBackupHosts = true) {
    RequestTask task = makeTask(-1, url);
    task.bUseBackupHosts = useBackupHosts;
    const RequestTask result = run(task);
    EXPECT_TRUE(result.bFinished) << result.strError.toStdString();
    // `url` is the attempt that was just made and `listPendingUrls` holds those still to come, so
    // joining them gives the whole plan. With a master and two backups configured for a.test, that
    // is the master, both backups and then a.test itself.
    QList<QUrl> attempts{result.url};
    attempts.append(result.listPendingUrls);
    return attempts;
  }

  // The statuses are pasted in as raw JSON, so the caller decides the type: 1 gives a number and
  // "\"1\"" a string. An empty status leaves its key out altogether, which differs from null.
  static QString retryConfig(const QString& masterStatus, const QString& retryStatus, const QString& hosts) {
    QString json = "{";
    if (!masterStatus.isEmpty()) json += "\"masterStatus\": " + masterStatus + ", ";
    if (!retryStatus.isEmpty()) json += "\"retryStatus\": " + retryStatus + ", ";
    return json + "\"retryHosts\": " + hosts + "}";
  }
};

// ------------------------------------------------------------------------------------------------------------
// Retry configuration and URL expansion

TEST_F(BatchRetryTest, IntegerRulesOfTheRetryConfiguration) {
  const QString hosts =
      R"([{"host": "http://a.test", "master": "http://m.test", "backup": ["http://b1.test", "http://b2.test"]}])";
  struct Row {
    const char* value;  // JSON text of "masterStatus" and "retryStatus"; empty: key missing
    bool on;
  };
  // Only a value that is exactly 1 switches the hosts on, as a number or as a string, where "01"
  // counts too. 1.5 must not be truncated to 1, and true is no number. 4294967297 is 2^32 + 1,
  // which would turn into 1 if it were cut to 32 bits.
  const Row rows[] = {
      {"1", true},        {"\"1\"", true},   {"1.0", true},    {"1e0", true},    {"\"0\"", false},
      {"0", false},       {"2", false},      {"1.5", false},   {"true", false},  {"null", false},
      {"\"abc\"", false}, {"[1]", false},    {"{}", false},    {"", false},      {"\"01\"", true},
      {"-1", false},      {"4294967297", false},
  };
  for (const Row& row : rows) {
    // Starting the manager afresh for each row keeps hosts and statuses of the row before from
    // deciding this one.
    NetworkMgr::unInitialize();
    NetworkMgr::initialize();
    mgr()->addRetryConfig(retryConfig(row.value, row.value, hosts));
    const QList<QUrl> attempts = attemptsFor(QUrl("http://a.test/p"));
    // Switched on, the order is master, backups as listed, then the request's own host as the last
    // resort. Both keys get the same value, so this test does not tell their effects apart.
    const QList<QUrl> expected = row.on ? QList<QUrl>{QUrl("http://m.test/p"), QUrl("http://b1.test/p"),
                                                      QUrl("http://b2.test/p"), QUrl("http://a.test/p")}
                                        : QList<QUrl>{QUrl("http://a.test/p")};
    EXPECT_EQ(attempts, expected) << row.value;
  }
}

TEST_F(BatchRetryTest, ExpansionReplacesOnlySchemeAndHost) {
  // The configured host is in mixed case and has no port, while the request below is in lower case
  // with port 8080. They must match all the same.
  mgr()->addRetryConfig(retryConfig("1", "1", R"([
      {"host": "HTTP://A.Test", "master": "https://m.test:8443", "backup": ["http://b.test/api/", null]}])"));

  // The old host also stands in the query and the fragment, where a plain text replacement would
  // wrongly change it.
  const QUrl request("http://user@a.test:8080/x/y?next=http://a.test/z&h=a.test#http://a.test");
  const QList<QUrl> attempts = attemptsFor(request);
  ASSERT_EQ(attempts.size(), 4);
  // A port named by the new host wins, so 8080 becomes 8443 here. The backup below names none and
  // keeps 8080, and its path "/api/" goes in front of "/x/y" with a single slash between them:
  // "/api/x/y". The user name is carried over in both.
  EXPECT_EQ(attempts[0], QUrl("https://user@m.test:8443/x/y?next=http://a.test/z&h=a.test#http://a.test"));
  EXPECT_EQ(attempts[1], QUrl("http://user@b.test:8080/api/x/y?next=http://a.test/z&h=a.test#http://a.test"));
  // A backup without text leaves a URL without scheme and host, tried like the others.
  EXPECT_TRUE(attempts[2].host().isEmpty());
  EXPECT_EQ(attempts[2].path(), "/x/y");
  EXPECT_EQ(attempts[3], request);

  // Without the flag, or on another host, only the request's own URL.
  EXPECT_EQ(attemptsFor(request, false), QList<QUrl>{request});
  EXPECT_EQ(attemptsFor(QUrl("http://other.test/x")), QList<QUrl>{QUrl("http://other.test/x")});
  // The scheme belongs to the host's name.
  EXPECT_EQ(attemptsFor(QUrl("https://a.test/x")), QList<QUrl>{QUrl("https://a.test/x")});
}

TEST_F(BatchRetryTest, LaterConfigurationsKeepHostsAndResetStatuses) {
  mgr()->addRetryConfig(retryConfig(
      "1", "1", R"([{"host": "http://a.test", "master": "http://ma.test", "backup": ["http://ba.test"]}])"));
  mgr()->addRetryConfig(
      retryConfig("", "1", R"([{"host": "http://c.test", "master": "http://mc.test", "backup": ["http://bc.test"]}])"));
  // masterStatus is missing from the second text: the master hosts are off again, while the
  // first host's entry stays and still gives its backup.
  EXPECT_EQ(attemptsFor(QUrl("http://a.test/p")), (QList<QUrl>{QUrl("http://ba.test/p"), QUrl("http://a.test/p")}));
  EXPECT_EQ(attemptsFor(QUrl("http://c.test/p")), (QList<QUrl>{QUrl("http://bc.test/p"), QUrl("http://c.test/p")}));
  // Statuses and hosts both have to survive a text that does not parse: if retryStatus were reset
  // by it, the backup would be gone from the next list.
  mgr()->addRetryConfig("not json");  // changes nothing
  EXPECT_EQ(attemptsFor(QUrl("http://c.test/p")), (QList<QUrl>{QUrl("http://bc.test/p"), QUrl("http://c.test/p")}));
}

TEST_F(BatchRetryTest, RetryDomains) {
  QStringList list;
  EXPECT_FALSE(mgr()->getRetryDomains("http://a.test", &list));  // no configuration yet
  // Neither status is present, yet the lookup below still finds the backups: it depends on the
  // host's entry alone.
  mgr()->addRetryConfig(retryConfig(
      "", "", R"([{"host": "http://a.test", "backup": ["http://b1.test", "https://b2.test:444"]},
                  {"host": "http://empty.test", "backup": []}])"));
  // An entry put in beforehand shows that the domains are appended and that the caller's list is
  // not cleared.
  list = QStringList{"kept"};
  EXPECT_TRUE(mgr()->getRetryDomains("http://A.test", &list));
  EXPECT_EQ(list, (QStringList{"kept", "http://b1.test", "https://b2.test:444"}));
  // Without a list to fill the answer is false, even for a host that has backups. A host with an
  // empty backup list is treated like an unknown one.
  EXPECT_FALSE(mgr()->getRetryDomains("http://a.test", nullptr));
  EXPECT_FALSE(mgr()->getRetryDomains("http://empty.test", &list));
  EXPECT_FALSE(mgr()->getRetryDomains("http://unknown.test", &list));
  // "kept" and the two backups: the refused lookups must not have added anything.
  EXPECT_EQ(list.size(), 3);
}

TEST_F(BatchRetryTest, AttemptsGoToMasterThenBackupsThenTheRequestHost) {
  HostGroupServers hosts;
  ASSERT_TRUE(hosts.start());
  QMutex mutex;
  QStringList seen;  // "<address> <target>" in order of arrival
  // Indexed like the servers: the request's own host answers 200, while the master and the backup
  // fail with 500 and 503. The request can therefore succeed only after both others were tried.
  const int statuses[3] = {200, 500, 503};
  for (int i = 0; i < 3; ++i) {
    const int status = statuses[i];
    // `seen` is shared by the handlers of three servers, so each one appends under the mutex.
    // `status` is copied because it changes with every turn of the loop.
    hosts.at(i).setFallback([&mutex, &seen, status](const HttpRequest& r) {
      QMutexLocker lock(&mutex);
      seen.append(r.localAddress.toString() + " " + QString::fromUtf8(r.target));
      return HttpResponse::text(status, "from " + r.localAddress.toString().toUtf8());
    });
  }
  mgr()->addRetryConfig(QString(R"({"masterStatus": 1, "retryStatus": "1", "retryHosts": [
      {"host": "%1", "master": "%2", "backup": ["%3"]}]})")
                            .arg(hosts.hostText(0).toUpper(), hosts.hostText(1), hosts.hostText(2)));

  // The query repeats the text of the host that gets replaced. It has to reach every server
  // unchanged.
  const QString query = "/data?back=" + hosts.hostText(0) + "/x";
  RequestTask task = makeTask(Get, hosts.at(0).url(query));
  const RequestTask result = run(task);

  EXPECT_TRUE(result.bSuccess) << result.strError.toStdString();
  EXPECT_EQ(result.baContent, "from 127.0.0.1");
  const QString target = "/data?back=http://127.0.0.1/x";
  EXPECT_EQ(seen, (QStringList{"127.0.0.2 " + target, "127.0.0.3 " + target, "127.0.0.1 " + target}));
  // Failed attempts are listed in the order they were made. The URL that finally succeeded is not
  // among them, and nothing is left pending.
  EXPECT_EQ(result.listFailedUrls, (QList<QUrl>{hosts.at(1).url(query), hosts.at(2).url(query)}));
  EXPECT_TRUE(result.listPendingUrls.isEmpty());
}

// ------------------------------------------------------------------------------------------------------------
// Batches

TEST_F(BatchRetryTest, BatchEndsAfterItsLastMember) {
  server.setRoute("/ok", HttpResponse::text(200, "ok"));
  server.setRoute("/missing", HttpResponse::text(404, "no"));
  // The delay makes the third member finish after the other two, which gives the checks on the
  // last result a fixed order to rely on.
  server.setRoute("/slow", HttpResponse::text(200, "late").withDelay(300));

  struct Case {
    const char* what;
    QList<QByteArray> paths;  // the last one finishes last
    bool allSuccess;
  };
  const Case cases[] = {
      {"all succeed", {"/ok", "/ok", "/slow"}, true},
      {"one fails, the last succeeds", {"/ok", "/missing", "/slow"}, false},
  };
  for (const Case& c : cases) {
    QVector<RequestTask> tasks;
    for (const QByteArray& p : c.paths) tasks.append(makeTask(Get, server.url(QString::fromUtf8(p))));
    quint64 batchId = 0;
    auto log = sendBatch(tasks, batchId);
    ASSERT_NE(batchId, 0u) << c.what;
    for (int i = 0; i < tasks.size(); ++i) {
      // The call writes the ids back into the caller's tasks: one batch id for all, and request
      // ids that rise by one from member to member.
      EXPECT_EQ(tasks[i].uiBatchId, batchId);
      if (i > 0) {
        EXPECT_EQ(tasks[i].uiRequestId, tasks[i - 1].uiRequestId + 1);
      }
    }
    ASSERT_TRUE(waitUntil([&] { return !log->ends.isEmpty(); })) << c.what;
    EXPECT_EQ(log->order, (QStringList{"result", "result", "result", "end"})) << c.what;
    // The end signal's flag covers all members, not just the last: in the second case the last
    // result is a success, but the batch still counts as failed because of the 404. An ordinary
    // failure does not cut the batch short either, so all three results arrive.
    EXPECT_EQ(log->ends.first().second, c.allSuccess) << c.what;
    for (const RequestTask& r : log->results) {
      EXPECT_EQ(r.uiBatchId, batchId);
      EXPECT_TRUE(r.bFinished);
      EXPECT_FALSE(r.bBatchAborted);
    }
    EXPECT_EQ(log->results.last().baContent, "late");
  }
}

TEST_F(BatchRetryTest, FailingMemberThatMayAbortEndsTheBatch) {
  server.setRoute("/slow", HttpResponse::text(200, "late").withDelay(1500));
  server.setRoute("/missing", HttpResponse::text(404, "no"));
  // The member that may abort stands between two slow ones, so neither an earlier nor a later
  // member may still deliver a result.
  QVector<RequestTask> tasks{makeTask(Get, server.url("/slow")), makeTask(Get, server.url("/missing")),
                             makeTask(Get, server.url("/slow"))};
  tasks[1].bAbortBatchOnFail = true;
  quint64 batchId = 0;
  auto log = sendBatch(tasks, batchId);
  ASSERT_TRUE(waitUntil([&] { return !log->ends.isEmpty(); }));
  ASSERT_EQ(log->results.size(), 1);
  EXPECT_TRUE(log->results[0].bBatchAborted);
  EXPECT_EQ(log->results[0].httpStatusCode, 404);
  // An aborted batch still gets its end signal, exactly once and with false. This differs from a
  // batch that is stopped by the caller, which gets none.
  EXPECT_EQ(log->ends, (QList<QPair<quint64, bool>>{{batchId, false}}));
  pump(1800);  // past the slow answers: nothing more arrives
  EXPECT_EQ(log->results.size(), 1);
  EXPECT_EQ(log->ends.size(), 1);
}

TEST_F(BatchRetryTest, StoppingABatchGivesOneCancellationRecord) {
  server.setRoute("/slow", HttpResponse::text(200, "late").withDelay(1000));
  QVector<RequestTask> tasks{makeTask(Get, server.url("/slow")), makeTask(Get, server.url("/slow"))};
  quint64 batchId = 0;
  auto log = sendBatch(tasks, batchId);
  // Gives the requests time to get going. At 50 ms their answers, held back for 1000 ms, are still
  // outstanding.
  pump(50);

  mgr()->stopBatchRequests(batchId);
  // Delivered inside the call, on this thread.
  ASSERT_EQ(log->results.size(), 1);
  EXPECT_EQ(log->resultThreads[0], QThread::currentThread());
  const RequestTask& r = log->results[0];
  // The record stands for the batch and not for one of its members, so its request id is 0 and
  // only the batch id identifies it.
  EXPECT_EQ(r.uiRequestId, 0u);
  EXPECT_EQ(r.uiBatchId, batchId);
  EXPECT_TRUE(r.bBatchAborted);
  EXPECT_FALSE(r.bSuccess);
  EXPECT_FALSE(r.bFinished);
  // The status is 200 although the record is no success, so receivers have to go by the flags and
  // not by the status code.
  EXPECT_EQ(r.httpStatusCode, 200);
  EXPECT_EQ(r.baContent, QString("Operation cancelled (Batch id: %1)").arg(batchId).toUtf8());

  mgr()->stopBatchRequests(batchId);  // does nothing
  // Waits past the 1000 ms of the slow answers, so a late result or an end signal would show up in
  // the log.
  pump(1200);
  EXPECT_EQ(log->results.size(), 1);
  EXPECT_TRUE(log->ends.isEmpty());
}

TEST_F(BatchRetryTest, BatchRefusals) {
  QVector<RequestTask> none;
  // 99 is a marker that shows whether the call writes to the id. An empty batch sets it to 0,
  // whereas a manager that is not initialized leaves it and the tasks' ids alone.
  quint64 batchId = 99;
  EXPECT_EQ(mgr()->addBatchRequest(none, batchId), nullptr);
  EXPECT_EQ(batchId, 0u);

  NetworkMgr::unInitialize();
  QVector<RequestTask> one{makeTask(Get, server.url("/echo"))};
  batchId = 99;
  EXPECT_EQ(NetworkMgr::getInstance()->addBatchRequest(one, batchId), nullptr);
  EXPECT_EQ(batchId, 99u);
  EXPECT_EQ(one[0].uiRequestId, 0u);
  NetworkMgr::deleteInstance();
}

// The batch sum counts each member's bytes once: a member that is retried adds nothing until its new attempt
// has sent more than the failed one.
TEST_F(BatchRetryTest, BatchUploadProgressSumsTheMembersBytes) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.zip"), b = dir.filePath("b.zip");
  for (const auto& p : {qMakePair(a, 70000), qMakePair(b, 30000)}) {
    QFile f(p.first);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(p.second, 'z'));
  }
  server.setRoute("/up", HttpResponse::text(200, "ok"));
  server.setRoute("/fail", HttpResponse::text(500, "again"));
  auto sums = record(mgr(), &NetworkMgr::batchUploadProgress);
  QVector<RequestTask> tasks{makeTask(Upload, server.url("/up")), makeTask(Upload, server.url("/fail"))};
  tasks[0].strRequestArg = a;
  tasks[1].strRequestArg = b;
  // Setting the pending list by hand gives this member its second attempt without any retry
  // configuration: /fail answers 500, then /up takes the same file.
  tasks[1].listPendingUrls = {server.url("/up")};
  tasks[0].bShowProgress = tasks[1].bShowProgress = true;
  quint64 batchId = 0;
  auto log = sendBatch(tasks, batchId);
  ASSERT_TRUE(waitUntil([&] { return !log->ends.isEmpty(); }));
  // A member that succeeds on its second attempt counts as a success for the whole batch.
  EXPECT_TRUE(log->ends.first().second);
  EXPECT_EQ(log->results.size(), 2);

  QMap<QByteArray, qint64> bodyOf;  // path to body size
  // Bodies are added up per path, because /up receives two of them: the first file, and the second
  // file's repeated attempt. With the one sent to /fail that makes three requests.
  for (const HttpRequest& r : server.requests()) bodyOf[r.path] += r.body.size();
  ASSERT_EQ(server.requests().size(), 3);
  const qint64 failedBody = bodyOf.value("/fail");
  const qint64 expected = bodyOf.value("/up");  // a's body and b's second, equal to its first
  ASSERT_GT(failedBody, 0);
  ASSERT_FALSE(sums->calls.isEmpty());
  // If the failed attempt were counted as well, the last sum would be too high by `failedBody`.
  EXPECT_EQ(sums->calls.last().second, expected);
  qint64 previous = 0;
  for (const auto& call : sums->calls) {
    EXPECT_EQ(call.first, batchId);
    // The retried member starts again from zero bytes, but the batch's sum may stand still and
    // must not fall.
    EXPECT_GE(call.second, previous);
    previous = call.second;
  }
}

}  // namespace
