/*
 * Exercises Win32-style calls for mutexes, events and file mappings, checking results together
 * with GetLastError, which is read straight after the call it describes. Ownership and waiting are
 * tested against threads of this process or against a helper program run through SecondProcess.
 * The helper prints "ready" once it has set up its objects, so a test waits for that line before
 * acting, then takes the exit code from finish(). namedObjectKey and namedObjectStored look behind
 * the handles, at the key a name maps to and at whether the object still exists.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "SecondProcess.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/namedobjects.h"
#include "win/kernel.h"
#include "win/namedobjects.h"

namespace {

using shmtest::SecondProcess;

class NamedObjectsTest : public vxtest::PlatformRootTest {};

// Typed as DWORD like the wait results, so gtest compares values of one type.
constexpr DWORD kObject0 = WAIT_OBJECT_0;
constexpr DWORD kAbandoned = WAIT_ABANDONED;
constexpr DWORD kTimeout = WAIT_TIMEOUT;

// A mutex is owned by a thread, and its owner can take it again, so the test thread cannot see
// contention on a mutex it holds. This runs the wait on a new thread and joins it before result is
// read.
DWORD waitFromOtherThread(HANDLE h, DWORD ms, bool release = true) {
  DWORD result = WAIT_FAILED;
  std::thread t([&] {
    result = WaitForSingleObject(h, ms);
    // An abandoned wait grants ownership too, so both outcomes need a release. Without it the
    // ending thread would abandon the mutex and spoil the next wait.
    if (release && (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)) ReleaseMutex(h);
  });
  t.join();
  return result;
}

TEST_F(NamedObjectsTest, NamespacesAndKindsAreKeptApart) {
  HANDLE global = CreateMutexW(nullptr, FALSE, L"Global\\obj");
  ASSERT_NE(global, nullptr);
  // A create call returns a valid handle for a new and for an existing object alike; the last
  // error tells them apart.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\obj"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A bare name means the Local namespace, where nothing has been created yet. The next check
  // shows that names are case-sensitive.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"obj"), nullptr);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\OBJ"), nullptr);
  // Another kind under a taken name.
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, L"Global\\obj"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Asks for initial ownership, which is ignored because the mutex exists. Had it been granted,
  // the other thread's zero wait below would time out.
  HANDLE again = CreateMutexW(nullptr, TRUE, L"Global\\obj");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // An existing mutex is not taken by its second creator.
  EXPECT_EQ(waitFromOtherThread(global, 0), kObject0);

  HANDLE local = CreateMutexW(nullptr, FALSE, L"Local\\obj");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The same open failed earlier; it succeeds now because Local\obj has been created in between.
  HANDLE bare = OpenMutexW(SYNCHRONIZE, FALSE, L"obj");
  EXPECT_NE(bare, nullptr);
  EXPECT_NE(vxplatform::namedObjectKey(L"Global\\obj"), vxplatform::namedObjectKey(L"Local\\obj"));
  EXPECT_EQ(vxplatform::namedObjectKey(L"obj"), vxplatform::namedObjectKey(L"Local\\obj"));

  for (HANDLE h : {global, again, local, bare}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(NamedObjectsTest, ObjectLivesWhileAHandleOrViewDoes) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\life");
  HANDLE second = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\life");
  ASSERT_TRUE(mutex && second);
  EXPECT_TRUE(vxplatform::namedObjectStored(L"Global\\life"));
  // One of two handles goes; the object must stay stored until the second is closed too.
  CloseHandle(mutex);
  EXPECT_TRUE(vxplatform::namedObjectStored(L"Global\\life"));
  CloseHandle(second);
  EXPECT_FALSE(vxplatform::namedObjectStored(L"Global\\life"));
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\life"), nullptr);

  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"Local\\map");
  ASSERT_NE(mapping, nullptr);
  // A length of 0 maps everything from the offset to the end of the mapping.
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // From here the view alone keeps the mapping alive, and the open by name below depends on that.
  CloseHandle(mapping);
  std::strcpy(view, "kept");
  HANDLE reopened = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\map");
  ASSERT_NE(reopened, nullptr);
  auto* other = static_cast<const char*>(MapViewOfFile(reopened, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(other, nullptr);
  EXPECT_STREQ(other, "kept");
  EXPECT_TRUE(UnmapViewOfFile(other));
  EXPECT_TRUE(UnmapViewOfFile(view));
  // The first unmap removed the view, so the same address is no longer the base of one.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  // Both views are already gone, which makes this handle the last thing holding the object.
  CloseHandle(reopened);
  EXPECT_FALSE(vxplatform::namedObjectStored(L"Local\\map"));
}

TEST_F(NamedObjectsTest, RootsDoNotMeet) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\shared-name");
  ASSERT_NE(mutex, nullptr);
  const std::string key = vxplatform::namedObjectKey(L"Global\\shared-name");
  QTemporaryDir otherRoot(QDir::tempPath() + "/vexo-root-XXXXXX");
  // The root is read from the environment when a name is resolved, so changing the variable in
  // mid-test changes the key. EXPECT is used while it is changed, since a failed ASSERT would
  // return before the old value is restored.
  const QByteArray previous = qgetenv("VEXO_PLATFORM_ROOT");
  qputenv("VEXO_PLATFORM_ROOT", otherRoot.path().toUtf8());
  EXPECT_NE(vxplatform::namedObjectKey(L"Global\\shared-name"), key);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\shared-name"), nullptr);
  // Restored before the close, so that the mutex is closed under the root it was created in.
  qputenv("VEXO_PLATFORM_ROOT", previous);
  CloseHandle(mutex);
}

TEST_F(NamedObjectsTest, MutexOwnershipAndAbandonment) {
  // Initial ownership counts as the first take and the wait below as the second, so two releases
  // are needed. After one release another thread still times out, and a third release fails with
  // ERROR_NOT_OWNER.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Global\\owned");
  ASSERT_NE(mutex, nullptr);
  // The owner takes it again; others wait until every take is released.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kObject0);
  EXPECT_EQ(waitFromOtherThread(mutex, 0), kTimeout);
  EXPECT_EQ(waitFromOtherThread(mutex, 20), kTimeout);
  DWORD foreignRelease = 0;
  // The last error is kept per thread, so it has to be fetched inside the thread whose release
  // failed.
  std::thread([&] { foreignRelease = ReleaseMutex(mutex) ? 0 : GetLastError(); }).join();
  EXPECT_EQ(foreignRelease, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(waitFromOtherThread(mutex, 0), kTimeout);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  // A blocked waiter gets it once the owner lets go.
  ASSERT_EQ(WaitForSingleObject(mutex, 0), kObject0);
  // Starts as WAIT_FAILED so that a wait that stored nothing cannot pass for a success.
  std::atomic<DWORD> blocked{WAIT_FAILED};
  std::thread waiter([&] {
    blocked = WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  });
  // Gives the waiter time to block. If it is slower than that, it finds the mutex free and the
  // result is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ReleaseMutex(mutex);
  waiter.join();
  EXPECT_EQ(blocked.load(), kObject0);

  // A thread that ends while owning it abandons it; the next owner is told once.
  std::thread([&] { WaitForSingleObject(mutex, INFINITE); }).join();
  // kAbandoned still makes this thread the owner, hence the release. The following wait returns
  // plain kObject0 because the abandoned state was used up here.
  EXPECT_EQ(WaitForSingleObject(mutex, 1000), kAbandoned);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kObject0);
  EXPECT_TRUE(ReleaseMutex(mutex));

  // A handle closed while another thread owns the mutex; nothing is left once all let go.
  HANDLE second = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\owned");
  ASSERT_NE(second, nullptr);
  // The two flags fix the order: the owner holds the mutex before second is polled and closed, and
  // keeps it until that close is done.
  std::atomic<bool> taken{false};
  std::atomic<bool> letGo{false};
  std::thread owner([&] {
    WaitForSingleObject(mutex, INFINITE);
    taken = true;
    while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ReleaseMutex(mutex);
  });
  while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Both handles name one mutex, so a take through the first blocks a wait through this one.
  EXPECT_EQ(WaitForSingleObject(second, 0), kTimeout);
  CloseHandle(second);
  letGo = true;
  owner.join();
  // Closed after the join, when the owner has released the mutex, so this is the last handle and
  // the object disappears.
  CloseHandle(mutex);
  EXPECT_FALSE(vxplatform::namedObjectStored(L"Global\\owned"));
}

TEST_F(NamedObjectsTest, ProcessEndingWhileOwningAbandonsTheMutex) {
  // Created before the helper starts, because the helper only opens the name and exits with 5 if
  // it is missing.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\cross");
  ASSERT_NE(mutex, nullptr);
  SecondProcess holder({"abandon", "Global\\cross"});
  ASSERT_TRUE(holder.waitReady());
  // The helper returns 0 only if its own wait gave WAIT_OBJECT_0, so this also proves it took the
  // mutex cleanly.
  EXPECT_EQ(holder.finish(), 0);
  // The handle held here keeps the mutex alive past the helper's end, which is what lets the
  // abandonment be seen.
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), kAbandoned);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST_F(NamedObjectsTest, ObjectsOfAProcessThatEndedWithoutClosingAreGone) {
  // No handle to these names is opened here while the helper runs, so its end leaves the objects
  // without a holder.
  SecondProcess leaver({"crash", "Global\\crash-m", "Global\\crash-f"});
  ASSERT_TRUE(leaver.waitReady());
  EXPECT_EQ(leaver.finish(), 7);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\crash-m"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(vxplatform::namedObjectStored(L"Global\\crash-m"));
  // Made anew: not owned, not abandoned, fresh contents.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\crash-m");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // kAbandoned here would mean that the helper's ownership had outlived it.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kObject0);
  ReleaseMutex(mutex);
  // The helper made this mapping with 0x8000 bytes. The region size of 4096 checked below
  // therefore shows a new mapping, not the old one.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"Global\\crash-f");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(view, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.RegionSize, 4096u);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(mutex);
}

TEST_F(NamedObjectsTest, AutoAndManualResetEvents) {
  // Auto-reset and initially signalled: the first wait succeeds and consumes the signal, so the
  // second times out.
  HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, L"Global\\auto");
  ASSERT_NE(autoEvent, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), kObject0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 10), kTimeout);
  HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\auto");
  ASSERT_NE(opened, nullptr);
  // Set through one handle and consumed through the other, after which neither sees a signal: the
  // state belongs to the object.
  EXPECT_TRUE(SetEvent(opened));
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), kObject0);
  EXPECT_EQ(WaitForSingleObject(opened, 0), kTimeout);

  std::atomic<DWORD> woken{WAIT_FAILED};
  std::thread waiter([&] { woken = WaitForSingleObject(autoEvent, INFINITE); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SetEvent(opened);
  waiter.join();
  EXPECT_EQ(woken.load(), kObject0);

  // A manual-reset event stays signalled through any number of waits until ResetEvent.
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, L"Local\\manual");
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), kTimeout);
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), kObject0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), kObject0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), kTimeout);

  EXPECT_EQ(WaitForSingleObject(nullptr, 0), static_cast<DWORD>(WAIT_FAILED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (HANDLE h : {autoEvent, opened, manual}) CloseHandle(h);
}

TEST_F(NamedObjectsTest, EventWakesAnotherProcess) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"Global\\wake");
  ASSERT_NE(event, nullptr);
  SecondProcess waiter({"wait-event", "Global\\wake", "20000"});
  ASSERT_TRUE(waiter.waitReady());
  // The helper has opened the event by now but may not be waiting yet. An auto-reset event stays
  // signalled until a wait consumes it, so the wake-up is not lost.
  SetEvent(event);
  EXPECT_EQ(waiter.finish(), 0);
  CloseHandle(event);
}

TEST_F(NamedObjectsTest, MappingSizeViewsAndRegions) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, L"Global\\sized");
  ASSERT_NE(mapping, nullptr);
  // A second creator gets the first one's size.
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x100, L"Global\\sized");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  // Mapped through the handle that asked for 0x100 bytes; reading the last byte, 0x1FFFF, shows
  // that the full 0x20000 are there.
  auto* whole = static_cast<unsigned char*>(MapViewOfFile(again, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole[0x1FFFF], 0u);
  whole[0x10000] = 0x5A;
  // This view starts at offset 0x10000, so upper[0] is the byte just written as whole[0x10000].
  auto* upper = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0x10000, 0x100));
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper[0], 0x5A);

  MEMORY_BASIC_INFORMATION info{};
  // The address is rounded down to its page, 0x1234 to 0x1000, and the region runs from there to
  // the end of the view, 0x1F000 bytes.
  ASSERT_EQ(VirtualQuery(whole + 0x1234, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.AllocationBase, whole);
  EXPECT_EQ(info.BaseAddress, whole + 0x1000);
  EXPECT_EQ(info.RegionSize, 0x20000u - 0x1000u);
  EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_MAPPED));
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
  ASSERT_EQ(VirtualQuery(upper, &info, sizeof(info)), sizeof(info));
  // A view of 0x100 bytes is reported as one full page.
  EXPECT_EQ(info.RegionSize, 0x1000u);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY));
  int local = 0;
  // A stack address lies in no mapped view, and the query answers 0 for it.
  EXPECT_EQ(VirtualQuery(&local, &info, sizeof(info)), 0u);

  struct Refused {
    DWORD offset;
    SIZE_T bytes;
    DWORD error;
  };
  // The first two end at 0x20001, one byte past the mapping. The third starts at its end, leaving
  // nothing to map. The last offset, 0x1000, is not a multiple of the 0x10000 granularity.
  for (const Refused& r : {Refused{0, 0x20001, ERROR_ACCESS_DENIED}, Refused{0x10000, 0x10001, ERROR_ACCESS_DENIED},
                           Refused{0x20000, 0, ERROR_ACCESS_DENIED}, Refused{0x1000, 0x100, ERROR_MAPPED_ALIGNMENT}}) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, r.offset, r.bytes), nullptr);
    EXPECT_EQ(GetLastError(), r.error);
  }
  HANDLE readOnly = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\sized");
  ASSERT_NE(readOnly, nullptr);
  // The access asked for when opening limits the views: a read-only handle gives no writable one,
  // although the mapping itself is read-write.
  EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // With no file behind the mapping there is nothing to take a size from, so zero is refused.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, L"Global\\empty"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"Global\\sized-not"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  UnmapViewOfFile(upper);
  UnmapViewOfFile(whole);
  for (HANDLE h : {mapping, again, readOnly}) CloseHandle(h);
}

TEST_F(NamedObjectsTest, UnnamedObjectsAreProcessPrivate) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"");
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
  ASSERT_TRUE(mutex && event && mapping);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kObject0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), kObject0);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 100));
  ASSERT_NE(view, nullptr);
  // Byte 99 is the last one of the 100 requested.
  view[99] = 1;
  UnmapViewOfFile(view);
  for (HANDLE h : {mutex, event, mapping}) CloseHandle(h);
}

// A wait on one thread while another thread closes the handle ends as a wait (the object
// lives until the wait is over) or as an invalid handle, never on a freed object. A closed
// handle's value is never given out again.
TEST_F(NamedObjectsTest, HandleClosedDuringAWaitOnAnotherThread) {
  constexpr int kRounds = 200;
  constexpr DWORD kWaitMs = 2;
  std::set<HANDLE> given;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // The insert fails if this value was handed out in an earlier round, even though that handle
    // has been closed since.
    EXPECT_TRUE(given.insert(event).second);
    std::atomic<bool> waiting{false};
    DWORD result = 0;
    DWORD error = 0;
    std::thread waiter([&] {
      // Set before the wait, so the close on the other thread can fall on either side of the
      // handle lookup.
      waiting = true;
      result = WaitForSingleObject(event, kWaitMs);
      error = GetLastError();
    });
    // The close lands just before the wait finds the handle, or while it waits.
    while (!waiting.load()) {
    }
    EXPECT_TRUE(CloseHandle(event));
    waiter.join();
    if (result == WAIT_FAILED) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    } else {
      // Nobody sets the event, so a wait that did find it can only time out.
      EXPECT_EQ(result, kTimeout);
    }
  }
  // Because values are not reused, closing a stale handle fails instead of hitting a newer object.
  EXPECT_FALSE(CloseHandle(*given.begin()));
}

}  // namespace
