/*
 * Drives ReportHelper::privateReport through a real HttpNetWorkerT over a FakeAbrHost, and judges
 * it by two traces: the posts the host received and the log lines an AbrLogSink caught. With
 * completeAtOnce set, the host answers each post from a scripted outcome, so a retry has already
 * happened when privateReport returns. Without it, the test holds the request and runs its
 * completion by hand, which lets it destroy the helper in between. Post ids tie the two traces
 * together, since the expected log lines are built from the ids of the recorded posts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/NetWorker/HttpAgent/HttpAgent.h"
#include "Common/Utils/Utils.h"
#include "VXABR/Reporter/ReportHelper.h"
#include "abr_runtime/AbrTestSupport.h"
#include "abr_task/FakeAbrHost.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FakeAbrHost;

namespace {

const char kUrl[] = "http://127.0.0.1:9/s.gif";

// The host is passed as a raw pointer, so in each test it is declared before the helper and
// outlives the worker built on it.
std::shared_ptr<IHttpNetWorker> workerOver(FakeAbrHost* host) {
  return std::make_shared<HttpNetWorkerT<HttpAgent>>(std::make_shared<HttpAgent>(host));
}

std::string reqLine(const char* format, uint64_t id) {
  return formatString(format, static_cast<unsigned long long>(id));
}

}  // namespace

TEST(ReportHelperTest, AFailedPostIsSentOnceMoreAndOnlyOnce) {
  struct Row {
    const char* name;
    std::vector<FakeAbrHost::Outcome> outcomes;
    size_t posts;
    std::vector<std::string> failures;  // the failure lines' tails, in order ("errCode:%d, retryCnt:%d")
    int successAt;                      // the post whose success is logged, -1 for none
  };
  // Outcomes are used in order, one per post. In the second row post 0 ends with code 7, which
  // logs "errCode:7, retryCnt:0" and causes post 1; that one ends with 0, so successAt is 1
  // although its body is empty.
  const Row rows[] = {
      {"first try succeeds", {{0, "ok"}}, 1, {}, 0},
      {"fails, the retry succeeds", {{7, nullptr}, {0, ""}}, 2, {"errCode:7, retryCnt:0"}, 1},
      {"fails twice", {{7, nullptr}, {7, "x"}}, 2, {"errCode:7, retryCnt:0", "errCode:7, retryCnt:1"}, -1},
      {"fails, then a transport error", {{-3, nullptr}, {28, nullptr}}, 2,
       {"errCode:-3, retryCnt:0", "errCode:28, retryCnt:1"}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AbrLogSink sink;
    FakeAbrHost host;
    host.completeAtOnce = true;
    host.outcomes = row.outcomes;
    auto helper = std::make_shared<ReportHelper>(workerOver(&host));

    // The data is already percent-encoded. The body expected below is the same text behind
    // "data=", so encoding it a second time would fail the test.
    helper->privateReport("abr_switch", kUrl, "a%3D1+b", 0);

    const auto posts = host.requests();
    ASSERT_EQ(posts.size(), row.posts);
    for (const auto& post : posts) {
      EXPECT_EQ(post.method, 1);
      EXPECT_EQ(post.url, kUrl);
      EXPECT_EQ(post.contentType, "application/x-www-form-urlencoded");
      EXPECT_EQ(post.body, "data=a%3D1+b");
    }
    ASSERT_TRUE(sink.flush());
    const auto failures = sink.linesWith("[reporter] report failed, reqId:");
    // Must stop the test on a mismatch: the loop indexes row.failures and posts with the same i,
    // because failure i belongs to post i.
    ASSERT_EQ(failures.size(), row.failures.size());
    for (size_t i = 0; i < failures.size(); ++i) {
      EXPECT_NE(failures[i].find(reqLine("reqId:%llu, ", posts[i].id) + row.failures[i]), std::string::npos)
          << failures[i];
    }
    const auto successes = sink.linesWith("[reporter] report success, reqId:");
    if (row.successAt < 0) {
      EXPECT_TRUE(successes.empty());
    } else {
      ASSERT_EQ(successes.size(), 1u);
      EXPECT_NE(successes[0].find(reqLine("report success, reqId:%llu", posts[row.successAt].id)), std::string::npos);
    }
    for (size_t i = 0; i < posts.size(); ++i) {
      // The doubled percent sign becomes a single one in formatString, so the line looked for ends
      // in "info:a%3D1+b". The index of the post is also its retry count.
      const std::string sent = formatString("[reporter] [abr_switch] curlId:%llu, report to url:%s, retryCnt:%d, info:a%%3D1+b",
                                            static_cast<unsigned long long>(posts[i].id), kUrl, static_cast<int>(i));
      EXPECT_EQ(sink.linesWith(sent).size(), 1u) << sent;
    }
  }
}

TEST(ReportHelperTest, RefusalsSendNothing) {
  AbrLogSink sink;
  FakeAbrHost host;
  auto helper = std::make_shared<ReportHelper>(workerOver(&host));
  helper->privateReport("e", "", "data", 0);
  helper->privateReport("e", kUrl, "", 0);
  std::make_shared<ReportHelper>(nullptr)->privateReport("e", kUrl, "data", 0);
  EXPECT_TRUE(host.requests().empty());
  EXPECT_TRUE(sink.waitFor("[reporter] url empty, ignore!"));
  EXPECT_TRUE(sink.waitFor("[reporter] data empty, ignore!"));
  EXPECT_TRUE(sink.waitFor("[reporter] netWorker nullptr, ignore!"));

  // A worker without an agent sends nothing and no completion follows.
  auto agentless = std::make_shared<ReportHelper>(std::make_shared<HttpNetWorkerT<HttpAgent>>(nullptr));
  agentless->privateReport("e", kUrl, "data", 0);
  // The sending line is logged even though no request goes out; the id in it is then 0.
  EXPECT_TRUE(sink.waitFor("[reporter] [e] curlId:0, report to url:http://127.0.0.1:9/s.gif, retryCnt:0, info:data"));
  ASSERT_TRUE(sink.flush());
  EXPECT_TRUE(sink.linesWith("[reporter] report success").empty());
  EXPECT_TRUE(sink.linesWith("[reporter] report failed").empty());
}

TEST(ReportHelperTest, ACompletionAfterTheSenderIsGoneResendsNothing) {
  AbrLogSink sink;
  FakeAbrHost host;
  auto helper = std::make_shared<ReportHelper>(workerOver(&host));
  helper->privateReport("e", kUrl, "data", 0);
  ASSERT_EQ(host.requests().size(), 1u);
  // Keeps the request with its completion, which the test calls itself once the sender is gone.
  const FakeAbrHost::Request first = host.requests()[0];

  // The sender is destroyed while its guard is still held elsewhere: the completion runs, but
  // finds no sender to resend with.
  std::shared_ptr<Guard> guard = helper->guard();
  helper.reset();
  // Code 7 at retryCnt 0 would cause a second post if the sender were alive, as the first test
  // shows. Here the failure is logged and the count stays at 1.
  first.completion(first.id, 7, nullptr);
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_TRUE(sink.waitFor(reqLine("[reporter] report failed, reqId:%llu, errCode:7, retryCnt:0", first.id)));

  // Without any holder of the guard, the completion is dropped.
  auto second = std::make_shared<ReportHelper>(workerOver(&host));
  second->privateReport("e", kUrl, "data", 0);
  ASSERT_EQ(host.requests().size(), 2u);
  const FakeAbrHost::Request late = host.requests()[1];
  second.reset();
  late.completion(late.id, 7, nullptr);
  EXPECT_EQ(host.requests().size(), 2u);
  // Flushing comes first because the next check expects a line to be absent; a line still on its
  // way would go unnoticed.
  ASSERT_TRUE(sink.flush());
  EXPECT_TRUE(sink.linesWith(reqLine("report failed, reqId:%llu", late.id)).empty());
}
