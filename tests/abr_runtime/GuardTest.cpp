/*
 * Tests the guard that ties a callback to the life of its owner, and a singleton whose first
 * callers race. A handler is built from the owner's guard, and its result tells whether the guard
 * still exists, which is not the same as whether the callback ran; the run counter shows that. The
 * threaded tests use atomic flags to force the order of events they need.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Common/EasyThread/CallbackHandler.h"
#include "Common/SharedBase/SharedBaseClass.h"
#include "Common/SharedBase/SingletonBase.h"
#include "support/TestEnv.h"

using namespace VXABR;

namespace {

class Owner : public SharedBaseClass<Owner> {};

// A singleton whose making is slow enough for two first callers to meet.
class SlowSingleton : public SingletonBase<SlowSingleton> {
 public:
  static std::atomic<int> starts;

 protected:
  void onStart() override { ++starts; }

 private:
  // The constructor is private, so the base needs this friendship to make the instance.
  friend class SingletonBase<SlowSingleton>;
  SlowSingleton() { std::this_thread::yield(); }
};
std::atomic<int> SlowSingleton::starts{0};

}  // namespace

TEST(GuardTest, CallbackRunsOnlyWhileItsOwnerLivesAndHoldsTheGuard) {
  auto owner = std::make_shared<Owner>();
  CallbackHandler guarded(owner->guard());
  CallbackHandler unguarded(nullptr);
  int runs = 0;
  auto count = [&] { ++runs; };

  EXPECT_TRUE(guarded.invoke(count));
  EXPECT_EQ(runs, 1);

  // Withdrawn while a temporary reference keeps the guard: left out, not refused.
  std::shared_ptr<Guard> temporary = owner->guard();
  owner->invalidateGuard();
  EXPECT_EQ(owner->guard(), nullptr);
  // True although nothing ran: the temporary reference keeps the guard in existence, and only the
  // unchanged count shows that the callback was left out.
  EXPECT_TRUE(guarded.invoke(count));
  EXPECT_EQ(runs, 1);
  temporary.reset();  // the owner no longer holds it: the guard is gone
  EXPECT_FALSE(guarded.invoke(count));
  EXPECT_TRUE(guarded.guardGone());
  EXPECT_EQ(runs, 1);

  auto second = std::make_shared<Owner>();
  CallbackHandler orphan(second->guard());
  // Destroying the owner is enough, without invalidateGuard(), because the handler itself does not
  // keep the guard alive.
  second.reset();
  EXPECT_FALSE(orphan.invoke(count));
  EXPECT_TRUE(orphan.guardGone());
  EXPECT_EQ(runs, 1);

  EXPECT_TRUE(unguarded.invoke(count));
  EXPECT_FALSE(unguarded.guardGone());
  // An empty callback also gives false, so false alone does not prove that the guard is gone;
  // guardGone() tells the two apart.
  EXPECT_FALSE(unguarded.invoke(nullptr));
  EXPECT_EQ(runs, 2);
}

TEST(GuardTest, InvalidateWaitsForTheCallbackRunningOnAnotherThread) {
  auto owner = std::make_shared<Owner>();
  CallbackHandler handler(owner->guard());
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::atomic<bool> invalidated{false};

  std::thread callbackThread([&] {
    handler.invoke([&] {
      inside = true;
      while (!release) std::this_thread::yield();
    });
  });
  // The callback must be running before the stopper starts, otherwise the guard could be withdrawn
  // first and the callback would never run.
  ASSERT_TRUE(vxtest::waitUntil([&] { return inside.load(); }));
  std::thread stopper([&] {
    owner->invalidateGuard();
    invalidated = true;
  });
  EXPECT_FALSE(vxtest::waitUntil([&] { return invalidated.load(); }, 100)) << "must wait for the running callback";
  // Must come before the joins, since both threads wait on this flag, the stopper through the
  // callback.
  release = true;
  callbackThread.join();
  stopper.join();
  EXPECT_TRUE(invalidated.load());

  bool ranLater = false;
  handler.invoke([&] { ranLater = true; });
  EXPECT_FALSE(ranLater);
}

TEST(SingletonTest, FirstCallersAtTheSameMomentGetOneInstanceStartedOnce) {
  std::atomic<bool> go{false};
  std::vector<SlowSingleton*> seen(8, nullptr);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < seen.size(); ++i) {
    callers.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      // Each thread writes its own element and the joins come before the reads, so the vector
      // needs no lock.
      seen[i] = SlowSingleton::shared();
    });
  }
  go = true;
  for (std::thread& t : callers) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (SlowSingleton* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(SlowSingleton::starts.load(), 1);
  EXPECT_EQ(SlowSingleton::existing(), seen[0]);
}
