/*
 * Follows a request through HttpAgent: a context is stored under a new id, the host receives the
 * request with a completion, and that completion finds the context by id, removes it and runs the
 * caller's callback if the owner still lives. Making a request also sweeps out contexts that are
 * too old or whose owner is gone. The tests play the host by calling the recorded completions
 * early, late, twice or not at all, and read the log to see why a context was removed. Ids are
 * counted for the whole process, not per agent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Common/NetWorker/HttpAgent/HttpAgent.h"
#include "Common/Utils/Utils.h"
#include "abr_runtime/AbrTestSupport.h"
#include "abr_task/FakeAbrHost.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FakeAbrHost;
using abrtest::FixedClockAndZone;

namespace {

// Supplies the guard that ties a request to an object's lifetime; the tests end that lifetime by
// resetting the pointer.
class Owner : public SharedBaseClass<Owner> {};

// What reached a caller's callback.
struct Calls {
  // Raised last in the callback, after the plain fields are written. Those are not synchronised by
  // themselves, so the tests read them after joining the completing thread.
  std::atomic<int> count{0};
  uint64_t id = 0;
  // A value no test sends, so a callback that never ran cannot pass for success.
  int32_t errCode = -100;
  std::string response;
  std::thread::id thread;

  HttpResponseCallback callback() {
    // Captures this, so the Calls object must outlive any completion that can still reach the
    // callback.
    return [this](uint64_t reqId, int32_t errCode_, const std::string& response_) {
      id = reqId;
      errCode = errCode_;
      response = response_;
      thread = std::this_thread::get_id();
      ++count;
    };
  }
};

HttpRequest formPost(const std::string& url, const std::string& body) {
  HttpRequest request;
  request.url = url;
  request.body = body;
  std::strcpy(request.contentType, "application/x-www-form-urlencoded");
  return request;
}

std::string idLine(const char* format, uint64_t id) {
  // The cast is needed because uint64_t is unsigned long on some platforms, while %llu expects
  // unsigned long long.
  return formatString(format, static_cast<unsigned long long>(id));
}

}  // namespace

TEST(HttpAgentTest, HostThatCompletesAtOnceLaterTwiceNeverOrAfterTheOwnerIsGone) {
  enum class Host { AtOnce, Later, Twice, Never, OwnerGone, OwnerGoneThenNewRequest };
  struct Row {
    const char* name;
    Host host;
    int calls;              // callbacks that ran
    const char* lineAfter;  // a line about the request's context ("%llu" is its id), or null
  };
  const Row rows[] = {
      {"completes inside the request", Host::AtOnce, 1, "remove request context:%llu because completed"},
      {"completes later on another thread", Host::Later, 1, "remove request context:%llu because completed"},
      {"completes twice", Host::Twice, 1, "the context:%llu not exist"},
      {"never completes", Host::Never, 0, "remove request context:%llu because timeout"},
      {"completes after the owner is gone", Host::OwnerGone, 0, "remove request context:%llu because completed"},
      {"owner gone, then another request", Host::OwnerGoneThenNewRequest, 0,
       "remove request context:%llu because tie invalid"},
  };
  FixedClockAndZone clock(1700000000000LL, "UTC");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AbrLogSink sink;
    FakeAbrHost host;
    // The scripted outcome on the next line is used up in this case alone; the other rows call the
    // completion by hand.
    host.completeAtOnce = row.host == Host::AtOnce;
    host.outcomes = {{0, "answer"}};
    HttpAgent agent(&host);
    auto owner = std::make_shared<Owner>();
    Calls calls;

    const uint64_t id = agent.request(formPost("http://127.0.0.1:1/x", "a=1"), owner->guard(), calls.callback());
    ASSERT_NE(id, 0u);
    ASSERT_EQ(host.requests().size(), 1u);
    // A copy taken from the host's record, which can be called later, more than once or from
    // another thread.
    const HttpCompletion complete = host.requests()[0].completion;
    std::thread::id completer = std::this_thread::get_id();

    switch (row.host) {
      case Host::AtOnce:
        break;
      case Host::Later: {
        std::thread later([&] { complete(id, 0, "answer"); });
        // Read before join, since a joined thread no longer reports its id.
        completer = later.get_id();
        later.join();
        break;
      }
      case Host::Twice:
        complete(id, 0, "answer");
        // The first completion removed the context, so this one finds none and just logs; the
        // callback count stays 1.
        complete(id, 0, "again");
        break;
      case Host::Never: {
        // The next request made more than 30 s later drops the context.
        FixedClockAndZone::set(1700000000000LL + 30001);
        auto other = std::make_shared<Owner>();
        Calls otherCalls;
        // This request triggers the sweep: at 30001 ms the first context is past the limit and
        // goes with the reason "timeout". Its own completion is never called, so the local
        // otherCalls is not touched after the block ends.
        agent.request(formPost("http://127.0.0.1:1/y", ""), other->guard(), otherCalls.callback());
        complete(id, 0, "too late");  // finds nothing
        // Puts the clock back so that the remaining rows start from the same time.
        FixedClockAndZone::set(1700000000000LL);
        break;
      }
      case Host::OwnerGone:
        // Destroying the owner leaves the context in place. The completion still removes it as
        // completed but skips the callback.
        owner.reset();
        complete(id, 0, "answer");
        break;
      case Host::OwnerGoneThenNewRequest: {
        owner.reset();
        auto other = std::make_shared<Owner>();
        Calls otherCalls;
        // Here the sweep comes before the completion, so the context goes because its tie is
        // invalid rather than because it completed.
        agent.request(formPost("http://127.0.0.1:1/y", ""), other->guard(), otherCalls.callback());
        complete(id, 0, "answer");  // swept already
        break;
      }
    }

    EXPECT_EQ(calls.count.load(), row.calls);
    if (row.calls == 1) {
      EXPECT_EQ(calls.id, id);
      EXPECT_EQ(calls.errCode, 0);
      EXPECT_EQ(calls.response, "answer");
      // The callback runs directly on the thread that calls the completion; it is not handed to
      // another one.
      EXPECT_EQ(calls.thread, completer);
    }
    ASSERT_TRUE(sink.flush());
    EXPECT_EQ(sink.linesWith(idLine("add request context:%llu", id)).size(), 1u);
    // The row's line is turned into text with this request's id, so lines about the second request
    // are not counted.
    EXPECT_EQ(sink.linesWith(idLine(row.lineAfter, id)).size(), 1u) << idLine(row.lineAfter, id);
  }
}

TEST(HttpAgentTest, IdsCountOnAcrossAgentsOfTheProcess) {
  FakeAbrHost host;
  HttpAgent first(&host);
  HttpAgent second(&host);
  auto owner = std::make_shared<Owner>();
  Calls calls;
  const uint64_t a = first.request(formPost("http://127.0.0.1:1/a", ""), owner->guard(), calls.callback());
  const uint64_t b = second.request(formPost("http://127.0.0.1:1/b", ""), owner->guard(), calls.callback());
  const uint64_t c = first.request(formPost("http://127.0.0.1:1/c", ""), owner->guard(), calls.callback());
  EXPECT_GE(a, 1u);
  // The two agents draw from one counter, so the id taken through second lies between the two
  // taken through first.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, b + 1);
  // Completes the open requests while calls and owner are still alive, leaving no context that
  // points to them.
  for (const auto& request : host.requests()) request.completion(request.id, 0, nullptr);
}

TEST(HttpAgentTest, ContextAgeIsComparedWithThirtySecondsAsAnUnsignedDifference) {
  struct Row {
    const char* name;
    // A negative value wraps when the age is taken as unsigned: -1 becomes 2^64 - 1, far above
    // 30000, so the context is removed at once. The limit itself is allowed; removal starts at
    // 30001.
    int64_t laterBy;  // the sweeping request comes this many ms after the first
    bool removed;
  };
  const Row rows[] = {
      {"exactly 30000 ms old stays", 30000, false},
      {"30001 ms old is removed", 30001, true},
      {"clock set back: created after now is removed", -1, true},
  };
  const int64_t start = 1800000000000LL;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FixedClockAndZone clock(start, "UTC");
    AbrLogSink sink;
    FakeAbrHost host;
    HttpAgent agent(&host);
    auto owner = std::make_shared<Owner>();
    Calls calls;
    const uint64_t id = agent.request(formPost("http://127.0.0.1:1/a", ""), owner->guard(), calls.callback());
    FixedClockAndZone::set(start + row.laterBy);
    Calls other;
    const uint64_t sweeper = agent.request(formPost("http://127.0.0.1:1/b", ""), owner->guard(), other.callback());

    // The late completion serves as the probe: the callback runs only if the sweep left the
    // context in place.
    host.requests()[0].completion(id, 0, "late");
    EXPECT_EQ(calls.count.load(), row.removed ? 0 : 1);
    ASSERT_TRUE(sink.flush());
    EXPECT_EQ(sink.linesWith(idLine("remove request context:%llu because timeout", id)).size(), row.removed ? 1u : 0u);
    // Clears the sweeping request's context before other goes out of scope.
    host.requests()[1].completion(sweeper, 0, nullptr);
  }
}

TEST(HttpAgentTest, RefusalsAndWhatReachesTheHost) {
  AbrLogSink sink;
  auto owner = std::make_shared<Owner>();
  Calls calls;

  // No host delegate: nothing sent, no id taken.
  HttpAgent orphan(nullptr);
  // 0 is never a stored request's id, so callers can take it as "not tracked".
  EXPECT_EQ(orphan.request(formPost("http://127.0.0.1:1/a", "x"), owner->guard(), calls.callback()), 0u);
  HttpNetWorkerT<HttpAgent> empty(nullptr);
  EXPECT_EQ(empty.request(formPost("http://127.0.0.1:1/a", "x"), owner->guard(), calls.callback()), 0u);

  FakeAbrHost host;
  HttpNetWorkerT<HttpAgent> worker(std::make_shared<HttpAgent>(&host));
  // No owner or no callback: handed to the host under id 0; its completion only logs.
  EXPECT_EQ(worker.request(formPost("http://127.0.0.1:1/a", "x"), nullptr, calls.callback()), 0u);
  EXPECT_EQ(worker.request(formPost("http://127.0.0.1:1/a", "x"), owner->guard(), HttpResponseCallback()), 0u);
  // Both requests were sent in spite of the returned 0; without an owner or a callback there is
  // just no context to answer to.
  ASSERT_EQ(host.requests().size(), 2u);
  EXPECT_EQ(host.requests()[0].id, 0u);
  host.requests()[0].completion(0, 0, "x");
  ASSERT_TRUE(sink.waitFor("invalid request completed callback!!!!"));

  // A content type without its terminator is read within its field only.
  HttpRequest request = formPost("http://127.0.0.1:8/p?q=1", std::string("a\0b", 3));
  request.method = 1;
  // Fills the field to its last byte, so code that looked for a terminator would read beyond it.
  // The host must get exactly 256 characters.
  std::memset(request.contentType, 'j', sizeof(request.contentType));
  const uint64_t id = worker.request(request, owner->guard(), calls.callback());
  ASSERT_EQ(host.requests().size(), 3u);
  const FakeAbrHost::Request sent = host.requests()[2];
  EXPECT_EQ(sent.id, id);
  EXPECT_EQ(sent.method, 1);
  EXPECT_EQ(sent.contentType, std::string(256, 'j'));
  EXPECT_EQ(sent.url, "http://127.0.0.1:8/p?q=1");
  EXPECT_EQ(sent.bodyLen, 3u);
  // The zero byte in the middle survives because the body travels with its length of 3.
  EXPECT_EQ(sent.body, std::string("a\0b", 3));

  // A withdrawn guard whose object still exists counts as a living owner; a null response is empty text.
  std::shared_ptr<Guard> held = owner->guard();
  // The owner gives up its guard, but held keeps the guard object alive. Liveness is judged by
  // that object, so the completion below still runs the callback.
  owner->invalidateGuard();
  sent.completion(id, 28, nullptr);
  // One call in total, so the refused and untracked requests above never reached the callback.
  EXPECT_EQ(calls.count.load(), 1);
  EXPECT_EQ(calls.errCode, 28);
  EXPECT_EQ(calls.response, "");
  // Id 0 stands for no context: the completion removed it even though it carried error 28.
  EXPECT_EQ(HttpAgent::queryContext(id, false).id, 0u);
}
