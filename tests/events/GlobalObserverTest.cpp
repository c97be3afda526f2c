/*
 * Checks the shared event bus through recording listeners: an event name and a method name given
 * as text lead to a call on each matching object, either before notify returns or later through
 * the receiver's event loop. Every Recorder appends to one global call list, which a test drains
 * with takeCalls and compares as a whole, so order and absence are checked along with presence.
 * The bus outlives each test and event names are reused, so tests remove their live listeners
 * before these go out of scope. The last fixture also counts Qt log messages, for the query form
 * that returns an answer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "framework/base/GlobalObserver.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

// Readable failure output.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Calls seen by every Recorder, in order, as "<name>:<method>[:args]".
QStringList g_calls;
// Needed because one test records from a worker thread. The waits that read g_calls.size() without
// the lock have receivers on the test thread only.
std::mutex g_callsMutex;

void record(const QString& call) {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  g_calls << call;
}

// Copies and clears under one lock, so no call is lost between the two, and each expectation sees
// only what came after the previous one.
QStringList takeCalls() {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  QStringList out = g_calls;
  g_calls.clear();
  return out;
}

// The bus finds methods by name through Qt's meta-object, so each one must be a slot or
// Q_INVOKABLE, and the moc output is included at the end.
class Recorder : public QObject {
  Q_OBJECT
 public:
  explicit Recorder(const QString& name) { setObjectName(name); }

  Q_INVOKABLE void onExit() { record(objectName() + ":onExit"); }
  Q_INVOKABLE void onInt(int v) { record(objectName() + ":onInt:" + QString::number(v)); }
  // Returns the length of its argument, so the answer shows that the argument arrived: "abc" gives
  // 3.
  Q_INVOKABLE int onQuery(const QString& q) {
    record(objectName() + ":onQuery:" + q);
    return q.size();
  }
  Q_INVOKABLE void onTen(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, QString a9) {
    // The first nine arguments fill the markers in order and the tenth is appended, so 0 to 8 and
    // "9" give "0123456789"; a swapped or lost argument changes the text.
    record(objectName() + QString(":onTen:%1%2%3%4%5%6%7%8%9").arg(a0).arg(a1).arg(a2).arg(a3).arg(a4).arg(a5)
                              .arg(a6).arg(a7).arg(a8) + a9);
  }

 public slots:
  void onIPCRcvMsg(QString msg) {
    record(objectName() + ":onIPCRcvMsg:" + msg);
    notifyHadReturned = notifyReturned ? notifyReturned->load() : false;
    // Stored last: the test waits for this to become non-null and then reads the recorded call and
    // notifyHadReturned.
    thread = QThread::currentThread();
  }
  // Destroys another listener while a direct delivery is in progress.
  void onKill() {
    record(objectName() + ":onKill");
    delete victim;
    // The killer may be called again; deleting a null pointer then does nothing.
    victim = nullptr;
  }

 public:
  std::atomic<QThread*> thread{nullptr};
  // Not owned. While null, notifyHadReturned is stored as false.
  std::atomic<bool>* notifyReturned = nullptr;
  std::atomic<bool> notifyHadReturned{false};
  Recorder* victim = nullptr;
};

GlobalObserver* bus() { return GlobalObserver::getInstance(); }

class GlobalObserverTest : public ::testing::Test {
 protected:
  // Drops calls left over from an earlier test.
  void SetUp() override { takeCalls(); }
};

TEST_F(GlobalObserverTest, QueuedNotifyRunsOnReceiversThreadAfterNotifyReturns) {
  QThread worker;
  worker.start();
  Recorder r("r");
  r.moveToThread(&worker);
  std::atomic<bool> returned{false};
  r.notifyReturned = &returned;
  bus()->registerListenner("evt_ipc_rcv_msg", &r, "onIPCRcvMsg");

  // Hold the worker until notify has returned, so the order is certain.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // Posted before the notification to the same object, and Qt delivers such events in order, so
  // onIPCRcvMsg cannot start until the gate opens.
  QMetaObject::invokeMethod(
      &r,
      [&]() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&]() { return open; });
      },
      Qt::QueuedConnection);
  bus()->notify("evt_ipc_rcv_msg", true, Q_ARG(QString, QStringLiteral("hello")));
  returned = true;
  {
    // Changing the flag under the mutex keeps the worker from missing the wake-up between its
    // check and its wait.
    std::lock_guard<std::mutex> lock(m);
    open = true;
  }
  cv.notify_all();

  ASSERT_TRUE(vxtest::waitUntil([&]() { return r.thread.load() != nullptr; }));
  EXPECT_EQ(r.thread.load(), &worker);
  EXPECT_TRUE(r.notifyHadReturned);
  EXPECT_EQ(takeCalls(), QStringList{"r:onIPCRcvMsg:hello"});

  bus()->removeListenner("evt_ipc_rcv_msg", &r);
  // The worker must have ended before r is destroyed, as r belongs to that thread.
  worker.quit();
  worker.wait();
}

TEST_F(GlobalObserverTest, DirectNotifyRunsBeforeReturnWithUpToTenArguments) {
  Recorder r("r");
  bus()->registerListenner("ten", &r, "onTen");
  for (bool queued : {false, true}) {
    bus()->notify("ten", queued, Q_ARG(int, 0), Q_ARG(int, 1), Q_ARG(int, 2), Q_ARG(int, 3), Q_ARG(int, 4),
                  Q_ARG(int, 5), Q_ARG(int, 6), Q_ARG(int, 7), Q_ARG(int, 8), Q_ARG(QString, QStringLiteral("9")));
    if (queued) {
      // A queued call stays pending even on the same thread until its event loop runs, which
      // happens in the wait below.
      EXPECT_TRUE(takeCalls().isEmpty());
      ASSERT_TRUE(vxtest::waitUntil([&]() { return g_calls.size() == 1; }));
    }
    EXPECT_EQ(takeCalls(), QStringList{"r:onTen:0123456789"}) << "queued=" << queued;
  }
  bus()->removeListenner("ten", &r);
}

TEST_F(GlobalObserverTest, NamesMatchExactlyInRegistrationOrder) {
  Recorder a("a"), b("b"), c("c"), d("d");
  bus()->registerListenner("EvtAppExit", &a, "onExit");
  bus()->registerListenner("evtappexit", &b, "onExit");
  bus()->registerListenner("EvtAppExit ", &d, "onExit");
  bus()->registerListenner("EvtAppExit", &c, "onExit");
  bus()->registerListenner("EvtAppExit", &a, "onInt");  // a second record of a, another method

  // Without arguments the onInt record of a does not match, so a appears once.
  bus()->notify("EvtAppExit", false);
  EXPECT_EQ(takeCalls(), (QStringList{"a:onExit", "c:onExit"}));
  bus()->notify("EVTAPPEXIT", false);
  EXPECT_TRUE(takeCalls().isEmpty());

  // Of these twelve removals only four name a registered pair; the other eight must change
  // nothing.
  for (Recorder* r : {&a, &b, &c, &d}) {
    for (const char* e : {"EvtAppExit", "evtappexit", "EvtAppExit "}) bus()->removeListenner(e, r);
  }
}

TEST_F(GlobalObserverTest, MissingOrMismatchedMethodIsSkipped) {
  Recorder a("a"), b("b"), c("c");
  bus()->registerListenner("evt", &a, "noSuchMethod");
  bus()->registerListenner("evt", &b, "onIPCRcvMsg");  // takes a QString, given an int
  // Registered last, so its call shows that delivery goes on past both records that fail.
  bus()->registerListenner("evt", &c, "onInt");
  for (bool queued : {false, true}) {
    bus()->notify("evt", queued, Q_ARG(int, 5));
    if (queued) {
      ASSERT_TRUE(vxtest::waitUntil([&]() { return g_calls.size() == 1; }));
    }
    EXPECT_EQ(takeCalls(), QStringList{"c:onInt:5"});
  }
  for (Recorder* r : {&a, &b, &c}) bus()->removeListenner("evt", r);
}

TEST_F(GlobalObserverTest, RemoveTakesEveryRecordOfThePairOnly) {
  Recorder a("a"), b("b");
  bus()->registerListenner("one", &a, "onExit");
  bus()->registerListenner("one", &a, "onExit");  // the same record twice runs twice
  bus()->registerListenner("one", &a, "onInt");
  bus()->registerListenner("two", &a, "onExit");
  bus()->registerListenner("one", &b, "onExit");

  bus()->notify("one", false, Q_ARG(int, 1));
  EXPECT_EQ(takeCalls(), QStringList{"a:onInt:1"});  // the onExit() records take no int
  bus()->notify("one", false);
  EXPECT_EQ(takeCalls(), (QStringList{"a:onExit", "a:onExit", "b:onExit"}));

  bus()->removeListenner("one", &a);
  bus()->notify("one", false);
  bus()->notify("two", false);
  EXPECT_EQ(takeCalls(), (QStringList{"b:onExit", "a:onExit"}));

  bus()->removeListenner("two", &a);
  bus()->removeListenner("one", &b);
  bus()->notify("one", false);
  bus()->notify("two", false);
  EXPECT_TRUE(takeCalls().isEmpty());
}

TEST_F(GlobalObserverTest, DestroyedListenerIsNeverCalled) {
  auto* gone = new Recorder("gone");
  Recorder stays("stays");
  bus()->registerListenner("evt", gone, "onExit");
  bus()->registerListenner("evt", &stays, "onExit");
  delete gone;  // never removed
  for (bool queued : {false, true}) {
    bus()->notify("evt", queued);
    if (queued) {
      ASSERT_TRUE(vxtest::waitUntil([&]() { return g_calls.size() == 1; }));
    }
    EXPECT_EQ(takeCalls(), QStringList{"stays:onExit"});
  }

  // A queued call whose receiver dies before it runs is dropped with the receiver.
  auto* late = new Recorder("late");
  bus()->registerListenner("evt", late, "onExit");
  bus()->notify("evt", true);
  delete late;
  QCoreApplication::processEvents();
  ASSERT_TRUE(vxtest::waitUntil([&]() { return g_calls.size() == 1; }));
  EXPECT_EQ(takeCalls(), QStringList{"stays:onExit"});
  // Only stays can still be named here. The records of the two deleted listeners were never
  // removed, and the next test uses the same event name.
  bus()->removeListenner("evt", &stays);
}

TEST_F(GlobalObserverTest, ListenerDestroyedDuringDirectDeliveryIsSkipped) {
  Recorder killer("killer"), after("after");
  auto* victim = new Recorder("victim");
  killer.victim = victim;
  // Registration order matters: the killer runs first, so the victim is gone before its turn,
  // while the listener behind it must still be reached.
  bus()->registerListenner("evt", &killer, "onKill");
  bus()->registerListenner("evt", victim, "onExit");
  bus()->registerListenner("evt", &after, "onExit");
  bus()->notify("evt", false);
  EXPECT_EQ(takeCalls(), (QStringList{"killer:onKill", "after:onExit"}));
  bus()->notify("evt", false);
  EXPECT_EQ(takeCalls(), (QStringList{"killer:onKill", "after:onExit"}));
  bus()->removeListenner("evt", &killer);
  bus()->removeListenner("evt", &after);
}

class GlobalObserverLogTest : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    s_errors.store(0);
    // Qt takes a plain function pointer here, so the lambda captures nothing and the counter is
    // static. Messages are matched by part of their text and not passed on to the previous
    // handler.
    m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
      if (msg.contains("this method is for query plugin interface, can't be register two or more event")) ++s_errors;
    });
    takeCalls();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, before the base class tears down.
    qInstallMessageHandler(m_previous);
    LoggedTest::TearDown();
  }
  static std::atomic<int> s_errors;
  QtMessageHandler m_previous = nullptr;
};
std::atomic<int> GlobalObserverLogTest::s_errors{0};

TEST_F(GlobalObserverLogTest, Notify2AsksOnlyTheFirstListener) {
  Recorder first("first"), second("second"), third("third");
  int answer = -1;
  // With no listener the call reports false and leaves the answer at -1.
  EXPECT_FALSE(bus()->notify2("query", Q_RETURN_ARG(int, answer), Q_ARG(QString, QStringLiteral("abc"))));
  EXPECT_EQ(answer, -1);

  bus()->registerListenner("query", &first, "onQuery");
  EXPECT_TRUE(bus()->notify2("query", Q_RETURN_ARG(int, answer), Q_ARG(QString, QStringLiteral("abc"))));
  EXPECT_EQ(answer, 3);
  EXPECT_EQ(s_errors.load(), 0);

  bus()->registerListenner("query", &second, "onQuery");
  bus()->registerListenner("query", &third, "onQuery");
  answer = -1;
  EXPECT_TRUE(bus()->notify2("query", Q_RETURN_ARG(int, answer), Q_ARG(QString, QStringLiteral("abcd"))));
  EXPECT_EQ(answer, 4);
  // Three listeners and one query give one message, yet the query still succeeds with the first
  // listener's answer.
  EXPECT_EQ(s_errors.load(), 1);
  EXPECT_EQ(takeCalls(), (QStringList{"first:onQuery:abc", "first:onQuery:abcd"}));

  for (Recorder* r : {&first, &second, &third}) bus()->removeListenner("query", r);
}

}  // namespace

#include "GlobalObserverTest.moc"
