/*
 * Tests how calls into the host are held back, waited for and shielded. A gate runs calls until it
 * is closed and can then wait for those still running; a scope collects posted calls until the
 * outermost one ends; callHost keeps an exception from reaching its caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AbrTestSupport.h"
#include "Common/EasyThread/HostCall.h"
#include "Common/EasyThread/HostCallGate.h"
#include "Common/EasyThread/HostCallScope.h"
#include "support/TestEnv.h"

using namespace VXABR;

TEST(HostCallGateTest, NoCallBeginsAfterCloseAndTheWaitCoversCallsOfOtherThreads) {
  HostCallGate gate;
  int calls = 0;
  EXPECT_TRUE(gate.run([&] { ++calls; }));
  EXPECT_EQ(calls, 1);

  // A call on another thread holds the wait until it returns.
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::thread caller([&] {
    gate.run([&] {
      inside = true;
      while (!release) std::this_thread::yield();
      inside = false;
    });
  });
  ASSERT_TRUE(vxtest::waitUntil([&] { return inside.load(); }));
  // Closing returns at once although a call is still running; waiting for that call is a separate
  // step.
  gate.close();
  EXPECT_TRUE(gate.isClosed());
  EXPECT_FALSE(gate.run([&] { ++calls; }));
  EXPECT_EQ(calls, 1);
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    gate.waitForCalls();
    // The call clears inside just before it returns, so waited becomes true only if the wait
    // really lasted until then.
    waited = !inside.load();
  });
  EXPECT_FALSE(vxtest::waitUntil([&] { return waited.load(); }, 100));
  release = true;
  caller.join();
  waiter.join();
  EXPECT_TRUE(waited.load());
}

TEST(HostCallGateTest, ACallThatClosesItsOwnGateIsNotWaitedFor) {
  HostCallGate gate;
  bool returned = false;
  EXPECT_TRUE(gate.run([&] {
    gate.close();
    // Waiting for its own frame would never end, as the frame cannot finish before this returns.
    gate.waitForCalls();  // the caller's own frame
    returned = true;
  }));
  EXPECT_TRUE(returned);
}

TEST(HostCallGateTest, PostedCallsWaitForTheOutermostScope) {
  std::vector<int> order;
  {
    HostCallScope outer;
    {
      HostCallScope inner;
      HostCallScope::post([&] { order.push_back(1); });
    }
    // The end of the inner scope runs nothing. Its call stays queued and goes first when the outer
    // scope ends, ahead of the one posted later.
    EXPECT_TRUE(order.empty());
    HostCallScope::post([&] { order.push_back(2); });
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  HostCallScope::post([&] { order.push_back(3); });  // no scope: at once
  EXPECT_EQ(order.size(), 3u);
}

// A host call that throws, made as the outermost scope closes or at once, ends there: it is logged
// once and the calls posted after it are still made.
TEST(HostCallGateTest, AHostCallThatThrowsIsLoggedAndTheOthersAreMade) {
  abrtest::AbrLogSink log;
  std::vector<int> made;
  {
    HostCallScope scope;
    HostCallScope::post([&] { made.push_back(1); });
    HostCallScope::post([&] { callHost("onSwitchQuality", [] { throw std::runtime_error("player failed"); }); });
    // Thrown without callHost and not a std::exception, so there is no message to log and the line
    // says "unknown exception".
    HostCallScope::post([] { throw 7; });
    HostCallScope::post([&] { made.push_back(2); });
  }
  EXPECT_EQ(made, (std::vector<int>{1, 2}));
  // The exception is still caught and reported as false, but the last argument keeps it out of the
  // log.
  EXPECT_FALSE(callHost("onLog", [] { throw std::runtime_error("log failed"); }, false));
  EXPECT_TRUE(callHost("onHttpRequest", [&] { made.push_back(3); }));
  EXPECT_EQ(made.size(), 3u);
  // The queue keeps its order, so once this line has arrived the earlier onSwitchQuality line is
  // there too.
  ASSERT_TRUE(log.waitFor("host call threw: unknown exception"));
  EXPECT_EQ(log.linesWith("host onSwitchQuality threw: player failed").size(), 1u);
  EXPECT_EQ(log.linesWith("log failed").size(), 0u);
}
