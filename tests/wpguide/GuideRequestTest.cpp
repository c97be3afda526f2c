// The wallpaper guide's three requests against the test server: URL, method and body, answers and failures,
// and what stopping the latest request leaves running.
#include <gtest/gtest.h>

#include <QList>
#include <QPair>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "GuideTest.h"
#include "framework/vexo/wpGuide/WPRequest.h"

namespace {

using vxtest::HttpResponse;
using wpguidetest::kAppVersion;
using wpguidetest::kChannel;
using wpguidetest::kResVersion;

// Collects what one request reported. The calls are counted rather than flagged, so a result
// delivered twice can be seen as well.
struct Answer {
  int calls = 0;
  bool ok = false;
  QString text;

  // The callback keeps a pointer to this object, so the Answer must stay in place until the
  // request has finished or been stopped.
  WPRequest::Callback callback() {
    return [this](bool success, QString body) {
      ++calls;
      ok = success;
      text = body;
    };
  }
};

using Items = QList<QPair<QString, QString>>;

// Decodes names and values, so the comparison does not depend on how they were escaped. The list
// keeps the order of the parameters, and that order is compared too.
Items queryItems(const QByteArray& query) {
  return QUrlQuery(QString::fromLatin1(query)).queryItems(QUrl::FullyDecoded);
}

class GuideRequestTest : public wpguidetest::GuideTest {};

}  // namespace

TEST_F(GuideRequestTest, RequestsCarryTheirPathsMethodsAndEncodedValues) {
  // Shared by the two tab requests. The pre-load request sends a different platform value and no
  // webVersion.
  const Items guideQuery = {{"platform", "win32"}, {"source", kChannel}, {"appVersion", kAppVersion},
                            {"webVersion", kResVersion}};
  struct Row {
    const char* name;
    // Returns whether the request was accepted; the answer itself arrives later through the
    // callback.
    std::function<bool(WPRequest&, Answer&)> start;
    QByteArray method;
    QByteArray path;
    Items query;
    QByteArray body;
  } rows[] = {
      {"pre-load", [](WPRequest& r, Answer& a) { return r.requestPreLoadConf(a.callback()); }, "GET", "/pc/bind",
       Items{{"platform", "vxbzwin32"}, {"source", kChannel}, {"appVersion", kAppVersion}}, ""},
      {"tab info", [](WPRequest& r, Answer& a) { return r.requestVodTabInfo("1", "2", a.callback()); }, "POST",
       "/v2/vod/operate/tab/info", guideQuery, "clipId=1&videoId=2&platform=0"},
      {"tab info with delimiters", [](WPRequest& r, Answer& a) { return r.requestVodTabInfo("a&b=c", "#2", a.callback()); },
       "POST", "/v2/vod/operate/tab/info", guideQuery, "clipId=a%26b%3Dc&videoId=%232&platform=0"},
      {"tab rule", [](WPRequest& r, Answer& a) { return r.requestVodTabRule(a.callback()); }, "POST",
       "/v2/vod/operate/tab/rule", guideQuery, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Drops the previous row's request, so exactly one is expected below.
    server.clearRequests();
    server.setRoute(row.path, HttpResponse::text(200, "{\"code\":0}", "application/json"));
    WPRequest request;
    Answer answer;
    ASSERT_TRUE(row.start(request, answer));
    ASSERT_TRUE(vxtest::waitUntil([&] { return answer.calls == 1; }));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(QString("{\"code\":0}"), answer.text);
    // Stops the test here if nothing arrived, because first() needs a non-empty list.
    ASSERT_EQ(1, server.requests().size());
    const vxtest::HttpRequest got = server.requests().first();
    EXPECT_EQ(row.method, got.method);
    EXPECT_EQ(row.path, got.path);
    EXPECT_EQ(row.query, queryItems(got.query)) << got.query.toStdString();
    // Compared undecoded, because the escaping is what matters: "a&b=c" must arrive as a%26b%3Dc
    // and "#2" as %232, or the delimiters would split the form into other fields.
    EXPECT_EQ(row.body, got.body);
    // The tab rule request has an empty body and must still announce a form.
    if (row.method == "POST") {
      EXPECT_TRUE(got.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
          << got.header("Content-Type").toStdString();
    }
  }
}

TEST_F(GuideRequestTest, FailuresGiveFalseAndAnEmptyText) {
  server.setRoute("/pc/bind", HttpResponse::text(500, "server error"));
  server.setRoute("/v2/vod/operate/tab/rule", HttpResponse::text(200, "not json"));
  WPRequest request;
  Answer failed;
  Answer notJson;
  ASSERT_TRUE(request.requestPreLoadConf(failed.callback()));
  // Started while the first request is still running. Both callbacks are awaited, so a new request
  // must not replace the earlier one.
  ASSERT_TRUE(request.requestVodTabRule(notJson.callback()));
  ASSERT_TRUE(vxtest::waitUntil([&] { return failed.calls == 1 && notJson.calls == 1; }));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(QString(), failed.text);
  // Judging the body is the caller's task.
  EXPECT_TRUE(notJson.ok);
  EXPECT_EQ(QString("not json"), notJson.text);

  // Without a callback the result is only logged.
  ASSERT_TRUE(request.requestPreLoadConf(nullptr));
  // The failed request above logged this once, so the second entry belongs to this one. With no
  // callback, the log is also the only sign that it has finished.
  EXPECT_TRUE(vxtest::waitUntil([&] { return logCount("request failed, error = 500") == 2; }));
}

TEST_F(GuideRequestTest, RefusedRequestsNeverCallBack) {
  // Without the network manager each request is refused at once with false.
  NetworkMgr::unInitialize();
  WPRequest request;
  Answer answer;
  EXPECT_FALSE(request.requestPreLoadConf(answer.callback()));
  EXPECT_FALSE(request.requestVodTabInfo("1", "2", answer.callback()));
  EXPECT_FALSE(request.requestVodTabRule(answer.callback()));
  // The condition is never true, so this is a pause of 300 ms in which a late callback would show
  // up.
  vxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(0, answer.calls);
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(GuideRequestTest, DestroyingStopsOnlyTheLatestRequest) {
  // The delays keep both requests unanswered until the object is destroyed.
  server.setRoute("/pc/bind", HttpResponse::text(200, "first").withDelay(300));
  server.setRoute("/v2/vod/operate/tab/rule", HttpResponse::text(200, "second").withDelay(300));
  // Held by pointer so that it can be destroyed in mid-request, while both Answer objects live on.
  auto request = std::make_unique<WPRequest>();
  Answer first;
  Answer second;
  ASSERT_TRUE(request->requestPreLoadConf(first.callback()));
  ASSERT_TRUE(request->requestVodTabRule(second.callback()));
  request.reset();
  ASSERT_TRUE(vxtest::waitUntil([&] { return first.calls == 1; }));
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(QString("first"), first.text);
  // Both answers were due after about 300 ms and the first has arrived. Another 500 ms gives the
  // second ample time to call back if it had not been stopped.
  vxtest::waitUntil([] { return false; }, 500);
  EXPECT_EQ(0, second.calls);
}
