/*
 * Exercises a recursive mutex, a read-write lock and the scoped guard that works over both. Most
 * checks hold a lock on the test thread and probe it from a second thread, because a probe on the
 * owner's thread would succeed through recursion on the mutex. Probes run through onOtherThread,
 * which joins before it returns, so a probe never outlives the lock on the test's stack.
 * freeForOthers and writableByOthers release what they obtain, so they can be used between steps
 * without changing the state under test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyLock/EasyRWMutex.h"
#include "Common/EasyLock/ScopedLock.h"
#include "support/TestEnv.h"

using namespace VXABR;

namespace {

// Runs fn on another thread and gives its result.
bool onOtherThread(const std::function<bool()>& fn) {
  bool result = false;
  // The join makes a plain bool enough: the write to result is complete before the read, and the
  // captured references stay valid while the thread runs.
  std::thread([&] { result = fn(); }).join();
  return result;
}

// Whether another thread can take the lock at once (it releases it again).
bool freeForOthers(EasyMutex& mutex) {
  return onOtherThread([&] {
    const bool ok = mutex.tryLock(0);
    // The release has to happen on the probing thread, since an unlock from a thread that does not
    // own this mutex changes nothing.
    if (ok) mutex.unlock();
    return ok;
  });
}
bool writableByOthers(EasyRWMutex& rw) {
  return onOtherThread([&] {
    const bool ok = rw.tryLockWrite(0);
    if (ok) rw.unlockWrite();
    return ok;
  });
}

}  // namespace

// Levels are counted: lock and tryLock make two, so the first unlock leaves one and only the
// second lets the waiter in.
TEST(EasyMutexTest, RecursiveForItsOwnerAndTimedForOthers) {
  EasyMutex mutex;
  ASSERT_TRUE(mutex.lock());
  ASSERT_TRUE(mutex.tryLock(0));  // one more level, at once
  EXPECT_TRUE(mutex.heldByCurrentThread());
  EXPECT_FALSE(onOtherThread([&] { return mutex.tryLock(0); }));
  EXPECT_FALSE(onOtherThread([&] { return mutex.tryLock(30); }));

  mutex.unlock();
  EXPECT_FALSE(freeForOthers(mutex)) << "one level is still held";

  // A waiter without limit gets the lock when the last level is released.
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    got = mutex.lock();
    mutex.unlock();
  });
  // Holds whether or not the waiter has reached lock yet, because one level is still held here and
  // got can turn true only after the unlock below.
  EXPECT_FALSE(got.load());
  mutex.unlock();
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_FALSE(mutex.heldByCurrentThread());
}

TEST(EasyMutexTest, UnlockByAThreadThatDoesNotHoldItChangesNothing) {
  EasyMutex mutex;
  ASSERT_TRUE(mutex.lock());
  std::thread([&] { mutex.unlock(); }).join();
  EXPECT_FALSE(onOtherThread([&] { return mutex.tryLock(0); }));
  mutex.unlock();
  EXPECT_TRUE(freeForOthers(mutex));
}

TEST(IMutexTest, EachLockAnswersOnlyItsOwnKind) {
  EasyMutex plain;
  EasyRWMutex rw;
  struct Row {
    const char* what;
    std::function<bool()> call;
  } rows[] = {
      {"EasyMutex::lockRead", [&] { return plain.lockRead(); }},
      {"EasyMutex::lockWrite", [&] { return plain.lockWrite(); }},
      {"EasyMutex::tryLockRead", [&] { return plain.tryLockRead(10); }},
      {"EasyMutex::tryLockWrite", [&] { return plain.tryLockWrite(10); }},
      {"EasyRWMutex::lock", [&] { return rw.lock(); }},
      {"EasyRWMutex::tryLock", [&] { return rw.tryLock(10); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(row.call());
  }
  // Releases of the wrong kind, with nothing held, must leave both locks usable; the tryLock calls
  // below show it.
  plain.unlockRead();
  plain.unlockWrite();
  rw.unlock();
  // Neither lock is held afterwards.
  EXPECT_TRUE(plain.tryLock(0));
  plain.unlock();
  EXPECT_TRUE(rw.tryLockWrite(0));
  rw.unlockWrite();
}

TEST(EasyRWMutexTest, ReadersShareAndTheLastReaderFreesTheWriterEvenFromAnotherThread) {
  EasyRWMutex rw;
  // The first reader takes the lock on a thread that ends before anyone releases it.
  ASSERT_TRUE(onOtherThread([&] { return rw.lockRead(); }));
  ASSERT_TRUE(rw.tryLockRead(0)) << "a second reader enters while the first holds it";

  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    writerIn = rw.lockWrite();
    rw.unlockWrite();
  });
  // Two read shares are held here, so this attempt fails whether or not the other writer is
  // already waiting.
  EXPECT_FALSE(onOtherThread([&] { return rw.tryLockWrite(30); }));
  rw.unlockRead();  // the first reader's share, released here
  EXPECT_FALSE(writerIn.load()) << "one reader is still inside";
  rw.unlockRead();
  writer.join();
  EXPECT_TRUE(writerIn.load());
}

TEST(EasyRWMutexTest, ReadersArePreferredOverAWaitingWriter) {
  EasyRWMutex rw;
  ASSERT_TRUE(rw.lockRead());
  std::atomic<bool> writerWaiting{false};
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    writerWaiting = true;
    writerIn = rw.lockWrite();
  });
  // The flag is raised just before lockWrite, so the writer is at or close to its wait; the read
  // attempt below must succeed in both cases.
  ASSERT_TRUE(vxtest::waitUntil([&] { return writerWaiting.load(); }));
  // A reader that comes while the writer waits gets in at once.
  EXPECT_TRUE(onOtherThread([&] { return rw.tryLockRead(0); }));
  // Two shares exist now, this thread's and the one left by the finished probe thread. Shares are
  // only counted, so both can be released from here.
  rw.unlockRead();
  EXPECT_FALSE(writerIn.load());
  rw.unlockRead();
  writer.join();
  EXPECT_TRUE(writerIn.load());
  // While the writer holds it, no reader gets in.
  EXPECT_FALSE(onOtherThread([&] { return rw.tryLockRead(20); }));
  // The writer's thread has ended without releasing, so this thread gives the write lock back.
  rw.unlockWrite();
  EXPECT_TRUE(rw.tryLockRead(0));
  rw.unlockRead();
}

TEST(EasyRWMutexTest, WriteLockIsReleasedByAnotherThread) {
  EasyRWMutex rw;
  ASSERT_TRUE(rw.lockWrite());
  EXPECT_FALSE(onOtherThread([&] { return rw.tryLockWrite(0); }));
  std::thread([&] { rw.unlockWrite(); }).join();
  EXPECT_TRUE(writableByOthers(rw));
}

TEST(ScopedLockTest, ReleasesWhatItObtainedOnce) {
  EasyRWMutex rw;
  {
    ScopedLock read(&rw, ScopedLock::Read);
    ASSERT_TRUE(read.locked());
    EXPECT_FALSE(onOtherThread([&] { return rw.tryLockWrite(0); }));
    read.unlock();
    // A second unlock must do nothing, and so must the destructor of read, which runs at the end
    // of the block after write has released.
    read.unlock();
    EXPECT_FALSE(read.locked());
    ScopedLock write(&rw, ScopedLock::Write);
    EXPECT_TRUE(write.locked());
  }
  EXPECT_TRUE(rw.tryLockWrite(0));
  {
    // This thread already holds the write lock, and the write lock is not recursive, so the
    // attempt runs out of time even on the holder's own thread.
    ScopedLock timedOut(&rw, ScopedLock::Write, 10);
    EXPECT_FALSE(timedOut.locked());  // nothing obtained, nothing released
  }
  rw.unlockWrite();

  EasyMutex plain;
  { ScopedLock held(&plain); }
  EXPECT_TRUE(freeForOthers(plain));
  // A null lock is accepted: the guard reports that it holds nothing and its destructor has
  // nothing to release.
  ScopedLock none(nullptr);
  EXPECT_FALSE(none.locked());
}
