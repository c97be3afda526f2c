/*
 * Checks how the registry routes page calls, replies, notifications and broadcasts, and how long
 * it keeps a delegate. A call finds its delegate by key, offers the arguments to that delegate's
 * hook and then runs the named module, whose userInfo reply is looked up by key again.
 * RecordingDelegate keeps the offers and events it gets, and its callbacks let a test act in the
 * middle of a call. The registry deletes a delegate it removes, so pointers from add() end with
 * the registration.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "BridgeTest.h"

namespace {

using namespace bridgetest;

const char kGet[] = R"({"action":"get"})";

class DelegateMgrTest : public BridgeTest {};

TEST_F(DelegateMgrTest, ExecReachesOnlyARegisteredKey) {
  RecordingDelegate* page = add("page");
  // With no delegate under the key, nothing touches the flag and it stays false.
  EXPECT_FALSE(call("other", "userInfo", {arg(kGet)}));
  EXPECT_TRUE(page->events.isEmpty());

  // No argument: nothing is offered, the module finds no action, and the call counts as handled.
  EXPECT_TRUE(call("page", "userInfo", {}));
  EXPECT_TRUE(page->offers.isEmpty());
  EXPECT_TRUE(page->events.isEmpty());
}

TEST_F(DelegateMgrTest, ReplyIsNamedAfterModuleAndActionAndGoesToTheCaller) {
  RecordingDelegate* page = add("page");
  RecordingDelegate* other = add("other");
  EXPECT_TRUE(call("page", "userInfo", {arg(kGet)}));
  EXPECT_EQ(page->events, QList<Event>({{"userInfo_get", body(200, ""), true}}));
  EXPECT_TRUE(other->events.isEmpty());
  ASSERT_EQ(page->offers.size(), 1);
  EXPECT_EQ(page->offers[0].module, "userInfo");
  EXPECT_EQ(page->offers[0].action, "get");
  // The hook gets the whole argument object, with the action still in it.
  EXPECT_EQ(page->offers[0].argument, QJsonValue(QJsonObject{{"action", "get"}}));

  // A keyed reply reaches the delegate registered under the caller's key, not the caller itself.
  RecordingDelegate stray("page");
  bool handled = false;
  // exec() on the object skips the lookup of the caller, so only the reply goes through the
  // registry. It lands on the registered "page", which then has two events.
  stray.exec("userInfo", {arg(kGet)}, handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(stray.events.isEmpty());
  EXPECT_EQ(page->events.size(), 2);
  RecordingDelegate unregistered("nobody");
  // The flag is still true from the call before, so it says nothing here; only the missing event
  // counts.
  unregistered.exec("userInfo", {arg(kGet)}, handled);
  EXPECT_TRUE(unregistered.events.isEmpty());
}

TEST_F(DelegateMgrTest, HookTakesAnActionBeforeAnyModule) {
  RecordingDelegate* page = add("page");
  page->takeAction = [](const QString&, const QString& action, const QJsonValue&) { return action == "get"; };
  // Only objects with a string action are offered; the taken one ends the call unhandled.
  EXPECT_FALSE(call("page", "userInfo",
                    {QVariant(5), arg(R"({"action":3})"), arg(R"({"action":"nope","x":1})"), arg(kGet),
                     arg(R"({"action":"later"})")}));
  // Of five arguments two are offered: the number 5 and the action 3 don't qualify, "nope" is
  // offered and refused, "get" is taken, and "later" is never reached.
  ASSERT_EQ(page->offers.size(), 2);
  EXPECT_EQ(page->offers[0].action, "nope");
  EXPECT_EQ(page->offers[0].argument, QJsonValue(QJsonObject{{"action", "nope"}, {"x", 1}}));
  EXPECT_EQ(page->offers[1].action, "get");
  EXPECT_TRUE(page->events.isEmpty());
}

TEST_F(DelegateMgrTest, ModuleActionsAreExactAndTheFirstKnownOneEndsTheCall) {
  RecordingDelegate* page = add("page");
  // An unknown action is passed over; the first known one runs, later ones do not.
  EXPECT_TRUE(call("page", "userInfo", {arg(R"({"action":"GET"})"), arg(kGet), arg(R"({"action":"logout"})")}));
  // "GET" is not "get", so it is passed over, and "logout" comes after the action that ended the
  // call. One event is left.
  EXPECT_EQ(page->events, QList<Event>({{"userInfo_get", body(200, ""), true}}));

  // Module names are case-sensitive: "UserInfo" is no user module.
  page->events.clear();
  // An unknown module still counts as handled: the flag says that the call got past the hook, not
  // that an action ran.
  EXPECT_TRUE(call("page", "UserInfo", {arg(kGet)}));
  EXPECT_TRUE(page->events.isEmpty());
  EXPECT_TRUE(call("page", "unknownModule", {arg(kGet)}));
  EXPECT_TRUE(page->events.isEmpty());
}

TEST_F(DelegateMgrTest, NotifyAllReachesEveryPageInKeyOrder) {
  // Telling one page fails when its key is unknown, whereas telling all pages succeeds even when
  // there are none.
  EXPECT_FALSE(mgr->notifyH5("none", "evt", {}, true));
  EXPECT_TRUE(mgr->notifyAllH5("evt", {}, false));

  QStringList order;
  // Registered as b, c, a, so that key order can be told apart from the order of registration.
  for (const char* key : {"b", "c", "a"}) {
    add(key)->onNotify = [&order, key](const Event&) { order << key; };
  }
  // An empty event name is refused before a page hears of it, even with data to send.
  EXPECT_FALSE(mgr->notifyAllH5("", {{"x", 1}}, false));
  EXPECT_TRUE(order.isEmpty());

  EXPECT_TRUE(mgr->notifyAllH5("evt", {{"x", 1}}, false));
  EXPECT_EQ(order, QStringList({"a", "b", "c"}));

  EXPECT_TRUE(mgr->notifyH5("b", "one", {{"y", 2}}, true));
  EXPECT_EQ(order, QStringList({"a", "b", "c", "b"}));
}

TEST_F(DelegateMgrTest, BroadcastGoesToTheHostCallback) {
  mgr->broardcastMessage("evt", "text");
  // With no callback set, the message goes nowhere and a log line asks for one.
  EXPECT_EQ(infoLines("VXCefDelegateMgr::broardcastMessage", "please call function : setBroardcastCallback"), 1);

  QList<QStringList> calls;
  mgr->setBroardcastCallback([&calls](QString event, QString text) {
    calls << QStringList{event, text};
    return false;
  });
  mgr->broardcastMessage("evt", "text");
  EXPECT_EQ(calls, QList<QStringList>({{"evt", "text"}}));
  // Still one line, the one from before the callback was set.
  EXPECT_EQ(infoLines("VXCefDelegateMgr::broardcastMessage", "please call function : setBroardcastCallback"), 1);
}

TEST_F(DelegateMgrTest, RegistrationAndRemoval) {
  QWidget window;
  bool firstGone = false;
  RecordingDelegate* first = add("page", &window);
  first->onDestroyed = [&firstGone] { firstGone = true; };
  EXPECT_EQ(mgr->getContainerWidget("page"), &window);
  EXPECT_EQ(mgr->getContainerWidget("none"), nullptr);

  // A key that is taken keeps its delegate; the offered one stays the caller's.
  RecordingDelegate second("page");
  // The second delegate is on the stack, so the registry must not take it over: a later removal
  // would delete an object it does not own.
  mgr->addDelegate("page", &second);
  EXPECT_TRUE(mgr->notifyH5("page", "evt", {}, true));
  EXPECT_EQ(first->events.size(), 1);
  EXPECT_TRUE(second.events.isEmpty());
  // Two calls but one line: the refused registration is not logged.
  EXPECT_EQ(infoLines("VXCefDelegateMgr::addDelegate", "addDelegate page"), 1);

  // Removing an unknown key does nothing and logs nothing, as the last check confirms. TearDown
  // relies on this when it removes "page" again.
  mgr->removeDelegate("none");
  mgr->removeDelegate("page");
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(mgr->notifyH5("page", "evt", {}, true));
  EXPECT_EQ(infoLines("VXCefDelegateMgr::removeDelegate", "removeDelegate page"), 1);
  // The line names the container's class, or None for a delegate without one, as with "bare"
  // below.
  EXPECT_EQ(infoLines("VXCefWidgetDelegate::~VXCefWidgetDelegate", "QWidget dealloc"), 1);

  add("bare");
  mgr->removeDelegate("bare");
  EXPECT_EQ(infoLines("VXCefWidgetDelegate::~VXCefWidgetDelegate", "None dealloc"), 1);
  EXPECT_EQ(countLines("info", "VXCefDelegateMgr::removeDelegate", "removeDelegate none"), 0);
}

TEST_F(DelegateMgrTest, DelegateRemovedDuringItsOwnCallLivesUntilTheCallReturns) {
  QStringList steps;
  RecordingDelegate* page = add("page");
  page->onDestroyed = [&steps] { steps << "deleted"; };
  page->takeAction = [this, &steps](const QString&, const QString& action, const QJsonValue&) {
    steps << "offered " + action;
    // The delegate removes itself while its own hook is running, so deleting it at once would
    // destroy the function being executed.
    if (action == "first") mgr->removeDelegate("page");
    return false;
  };
  // The removed delegate is still offered the later action and still runs the module, whose keyed
  // reply now finds no page under the key.
  EXPECT_TRUE(call("page", "userInfo", {arg(R"({"action":"first"})"), arg(kGet)}));
  // The deletion comes last, after both offers, but before call() returns. From then on the page
  // pointer must not be used.
  EXPECT_EQ(steps, QStringList({"offered first", "offered get", "deleted"}));
  EXPECT_EQ(mgr->getContainerWidget("page"), nullptr);
}

TEST_F(DelegateMgrTest, PageRemovedWhileEveryPageIsToldHearsNothingMore) {
  QStringList steps;
  RecordingDelegate* a = add("a");
  RecordingDelegate* b = add("b");
  RecordingDelegate* c = add("c");
  // Runs while the registry is going through its pages, and removes both the page being told and
  // the one due next.
  a->onNotify = [this, &steps](const Event&) {
    steps << "a told";
    mgr->removeDelegate("b");
    mgr->removeDelegate("a");
    steps << "a removed";
  };
  a->onDestroyed = [&steps] { steps << "a deleted"; };
  b->onDestroyed = [&steps] { steps << "b deleted"; };
  c->onNotify = [&steps](const Event&) { steps << "c told"; };
  EXPECT_TRUE(mgr->notifyAllH5("evt", {}, false));
  // b is passed over and c is still told. The two removed delegates are deleted only after the
  // round, in the order of their removal: b, then a.
  EXPECT_EQ(steps, QStringList({"a told", "a removed", "c told", "b deleted", "a deleted"}));
  // c is the only one of the three pointers still valid here.
  EXPECT_EQ(c->events.size(), 1);
}

}  // namespace
