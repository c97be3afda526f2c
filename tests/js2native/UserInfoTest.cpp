/*
 * Checks how a page's "userInfo" calls change the stored user and who is told about it. Login and
 * logout write the record, call the host's callback, send an event to all pages and put a message
 * in the update service's queue; "get" answers the asking page alone, and "cert" changes the
 * record without telling anyone. The queue is read through a QueueReader that has to exist before
 * the first message is sent. Messages arrive some time after the call, so tests wait for them.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BridgeTest.h"
#include "QueueReader.h"
#include "framework/base/CommonDefine.h"
#include "framework/vexo/VexoAppStorage.h"

namespace {

using namespace bridgetest;
using Message = std::pair<uint32_t, std::u16string>;
using Messages = std::vector<Message>;

// The keys are already in sorted order and without spaces, so the text equals what QJsonDocument
// writes for the same object and can be compared directly.
const QString kUser = R"({"nickName":"n","ticket":"t","uuid":"u1","vipinfo":{"isvip":1}})";

// The name is inserted last, so it would replace an "action" among the members.
QVariant action(const char* name, const QJsonObject& members = {}) {
  QJsonObject object = members;
  object.insert("action", name);
  return object.toVariantMap();
}

// The update service's queue, read as the service reads it.
class UserInfoTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    store->init();
    // Must come before any login or logout: without the queue a message is not sent but only
    // logged as a failure.
    reader = std::make_unique<shmtest::QueueReader>(vxservice::kServiceQueue);
    ASSERT_TRUE(reader->ready());
    reader->setHeader(vxservice::kQueueHeaderSize, 0, 0);
    // Keeps the host's notices in order as pairs of event and text.
    mgr->setBroardcastCallback([this](QString event, QString text) {
      host << QStringList{event, text};
      return true;
    });
    page = add("page");
    other = add("other");
  }
  void TearDown() override {
    // The queue reader goes before the base class clears up.
    reader.reset();
    BridgeTest::TearDown();
  }

  // Waits for the queue to hold `count` messages, then returns them.
  Messages messages(size_t count) {
    // Waits for at least this many, then returns everything in the queue, so a surplus message
    // makes the comparison fail too. Reading does not remove messages: a later call returns the
    // earlier ones again.
    EXPECT_TRUE(vxtest::waitUntil([&] { return reader->messages().size() >= count; }));
    return reader->messages();
  }
  QString stored() { return store->getValue(key_userinfo, "<none>"); }
  void run(const QVariant& argument) { call("page", "userInfo", {argument}); }

  VexoAppStorage* store = VexoAppStorage::getInstance();
  std::unique_ptr<shmtest::QueueReader> reader;
  QList<QStringList> host;
  RecordingDelegate* page = nullptr;
  RecordingDelegate* other = nullptr;
};

TEST_F(UserInfoTest, LoginStoresTellsEveryoneAndInformsTheService) {
  run(action("login", {{"data", QJsonDocument::fromJson(kUser.toUtf8()).object()}}));
  // Compact, members in key order, the ticket kept for the pages that read it.
  EXPECT_EQ(stored(), kUser);
  EXPECT_EQ(host, QList<QStringList>({{"userInfoChange", kUser}}));
  const QList<Event> told = {{"userInfoChange", body(200, kUser), false}};
  EXPECT_EQ(page->events, told);
  EXPECT_EQ(other->events, told);
  // Message 5 reports a login and carries the uuid; message 6 reports a logout and carries
  // nothing.
  EXPECT_EQ(messages(1), Messages({{5, u"u1"}}));
  EXPECT_EQ(infoLines("UserInfoOperationImp::login", "Login Success!"), 1);

  run(action("get"));
  EXPECT_EQ(page->events.last(), Event({"userInfo_get", body(200, kUser), true}));
  // Still just the login event: the answer to "get" went to the asking page only.
  EXPECT_EQ(other->events.size(), 1);

  // cert changes the record quietly.
  run(action("cert", {{"cert", 1}}));
  EXPECT_EQ(QJsonDocument::fromJson(stored().toUtf8()).object().value("iscert"), QJsonValue(1));
  run(action("cert", {{"cert", "1"}}));
  EXPECT_EQ(QJsonDocument::fromJson(stored().toUtf8()).object().value("iscert"), QJsonValue(0));
  // The login event and the answer to "get"; neither cert call added one.
  EXPECT_EQ(page->events.size(), 2);
  EXPECT_EQ(host.size(), 1);

  run(action("logout"));
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(host.last(), QStringList({"userInfoChange", ""}));
  EXPECT_EQ(page->events.last(), Event({"userInfoChange", body(200, ""), false}));
  EXPECT_EQ(other->events.last(), Event({"userInfoChange", body(200, ""), false}));
  EXPECT_EQ(messages(2), Messages({{5, u"u1"}, {6, u""}}));
  EXPECT_EQ(infoLines("UserInfoOperationImp::logout", "Logout Success!"), 1);

  // With nobody logged in there is no record to change, so cert logs an error and leaves the store
  // empty.
  run(action("cert", {{"cert", 1}}));
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(countLines("error", "UserInfoOperationImp::cert", "data empty!"), 1);
}

TEST_F(UserInfoTest, LoginWithoutUserDataChangesNothing) {
  store->setValue(key_userinfo, kUser);
  // Data that is missing, an empty object, or not an object at all is refused alike, and the user
  // already stored stays.
  run(action("login"));
  run(action("login", {{"data", QJsonObject()}}));
  run(action("login", {{"data", "text"}}));
  EXPECT_EQ(countLines("error", "UserInfoOperationImp::login", "data empty!"), 3);
  EXPECT_EQ(stored(), kUser);
  EXPECT_TRUE(host.isEmpty());
  EXPECT_TRUE(page->events.isEmpty());

  // Logging out with nobody logged in still tells everyone; the queue shows no login came before.
  store->setValue(key_userinfo, "");
  run(action("logout"));
  EXPECT_EQ(host, QList<QStringList>({{"userInfoChange", ""}}));
  EXPECT_EQ(messages(1), Messages({{6, u""}}));
}

TEST_F(UserInfoTest, LoginWithoutUuidSendsAnEmptyId) {
  // The uuid is a number, not text, so the service gets an empty id, yet the record is stored with
  // the 5 as it came.
  run(action("login", {{"data", QJsonObject{{"nickName", "n"}, {"uuid", 5}}}}));
  EXPECT_EQ(stored(), R"({"nickName":"n","uuid":5})");
  EXPECT_EQ(messages(1), Messages({{5, u""}}));
}

TEST_F(UserInfoTest, GetWithoutUserOrWithoutPage) {
  run(action("get"));
  EXPECT_EQ(page->events, QList<Event>({{"userInfo_get", body(200, ""), true}}));

  // A record that can't be parsed is logged and left as it is, not overwritten.
  store->setValue(key_userinfo, "not json");
  run(action("cert", {{"cert", 1}}));
  EXPECT_EQ(countLines("error", "UserInfoOperationImp::cert", "Parse error!"), 1);
  EXPECT_EQ(stored(), "not json");
}

// Each of the 20 rounds has its own uuid, so a lost, doubled or swapped message shows up in the
// list of 40.
TEST_F(UserInfoTest, ServiceMessagesKeepTheOrderOfTheCalls) {
  Messages expected;
  for (int i = 0; i < 20; ++i) {
    const QString uuid = QString("user%1").arg(i);
    run(action("login", {{"data", QJsonObject{{"uuid", uuid}}}}));
    run(action("logout"));
    expected.push_back({5, uuid.toStdU16String()});
    expected.push_back({6, u""});
  }
  EXPECT_EQ(messages(expected.size()), expected);
}

}  // namespace

namespace {

using namespace bridgetest;

// Without the update service's queue a message cannot be sent; the failure is logged.
class UserInfoWithoutServiceTest : public BridgeTest {};

// This fixture makes no QueueReader. The logout message, number 6, fails after the call has
// returned, so the log is polled.
TEST_F(UserInfoWithoutServiceTest, FailedServiceMessageIsLogged) {
  VexoAppStorage::getInstance()->init();
  add("page");
  call("page", "userInfo", {arg(R"({"action":"logout"})")});
  EXPECT_TRUE(vxtest::waitUntil([&] { return logText().contains("] service message 6 not sent"); }));
}

}  // namespace
