/*
 * Checks how vxplatform::ComObject gives one object several COM interfaces, counts its references
 * and deletes it. VX_COM_INTERFACE binds the test interfaces to IIDs, and Both implements them and
 * counts its destructions in an atomic owned by the test. That atomic has to outlive the object,
 * because the destructor writes to it. query() hands out a further interface together with a
 * reference that the caller must release.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win/comobject.h"

namespace {

struct IGreeter : public IUnknown {
  virtual int STDMETHODCALLTYPE Greet() = 0;
};
struct ICounter : public IUnknown {
  virtual int STDMETHODCALLTYPE Count() = 0;
};
// Extends ICounter, as IPersistFile extends IPersist.
struct ICounter2 : public ICounter {
  virtual int STDMETHODCALLTYPE CountTwice() = 0;
};
struct IOther : public IUnknown {};

const IID IID_IGreeter = {0x6a1d2f40, 0x1111, 0x4c3e, {0x9a, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_ICounter = {0x6a1d2f40, 0x2222, 0x4c3e, {0x9a, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
const IID IID_ICounter2 = {0x6a1d2f40, 0x3333, 0x4c3e, {0x9a, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};
const IID IID_IOther = {0x6a1d2f40, 0x4444, 0x4c3e, {0x9a, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}};

}  // namespace

// Each line ties an interface to its IID and to the interface it derives from. Both lists only
// ICounter2, yet it is asked for ICounter as well, the base named here.
VX_COM_INTERFACE(IGreeter, IID_IGreeter, IUnknown)
VX_COM_INTERFACE(ICounter, IID_ICounter, IUnknown)
VX_COM_INTERFACE(ICounter2, IID_ICounter2, ICounter)
VX_COM_INTERFACE(IOther, IID_IOther, IUnknown)

namespace {

// The methods return different numbers, so a call that lands in the wrong one shows. The private
// destructor keeps the object off the stack and out of a plain delete by the tests: they end it
// through Release.
class Both final : public vxplatform::ComObject<IGreeter, ICounter2> {
 public:
  explicit Both(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}

  int STDMETHODCALLTYPE Greet() override { return 1; }
  int STDMETHODCALLTYPE Count() override { return 2; }
  int STDMETHODCALLTYPE CountTwice() override { return 4; }

 private:
  ~Both() override { ++m_destroyed; }
  std::atomic<int>& m_destroyed;
};

// Interface must be the type that iid stands for, since the cast from void* checks nothing. A
// refusal is reported by EXPECT, and the test goes on.
template <typename Interface>
Interface* query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
  return static_cast<Interface*>(out);
}

// The references held, read by adding one and taking it away again.
ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(ComObjectTest, AnswersEachInterfaceWithOneIdentity) {
  std::atomic<int> destroyed{0};
  IGreeter* greeter = new Both(destroyed);

  ICounter2* counter2 = query<ICounter2>(greeter, IID_ICounter2);
  ASSERT_NE(counter2, nullptr);
  EXPECT_EQ(counter2->CountTwice(), 4);
  ICounter* counter = query<ICounter>(counter2, IID_ICounter);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->Count(), 2);
  IGreeter* again = query<IGreeter>(counter, IID_IGreeter);
  EXPECT_EQ(again, greeter);
  EXPECT_EQ(again->Greet(), 1);

  // COM's identity rule: IUnknown asked for through either interface is the same pointer, while
  // pointers to different interfaces may differ.
  IUnknown* fromGreeter = query<IUnknown>(greeter, IID_IUnknown);
  IUnknown* fromCounter = query<IUnknown>(counter, IID_IUnknown);
  EXPECT_EQ(fromGreeter, fromCounter);

  // One reference from new and five from the queries: counter2, counter, again, fromGreeter and
  // fromCounter.
  EXPECT_EQ(references(greeter), 6u);
  for (IUnknown* each : {static_cast<IUnknown*>(counter2), static_cast<IUnknown*>(counter),
                         static_cast<IUnknown*>(again), fromGreeter, fromCounter}) {
    each->Release();
  }
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(greeter->Release(), 0u);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ComObjectTest, RefusesOtherInterfacesAndNullOut) {
  std::atomic<int> destroyed{0};
  IGreeter* greeter = new Both(destroyed);
  // Starts non-null, so that the refusal is seen to clear it.
  void* out = greeter;
  EXPECT_EQ(greeter->QueryInterface(IID_IOther, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(greeter->QueryInterface(IID_IGreeter, nullptr), E_POINTER);
  EXPECT_EQ(references(greeter), 1u);
  greeter->Release();
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ComObjectTest, IsDeletedWhenTheLastReferenceGoesThroughAnyInterface) {
  std::atomic<int> destroyed{0};
  IGreeter* greeter = new Both(destroyed);
  ICounter* counter = query<ICounter>(greeter, IID_ICounter);
  EXPECT_EQ(greeter->Release(), 1u);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(counter->Count(), 2);
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ComObjectTest, CountsReferencesFromSeveralThreads) {
  std::atomic<int> destroyed{0};
  IGreeter* greeter = new Both(destroyed);
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread owns a reference of its own and gives it back last.
    ICounter* counter = query<ICounter>(greeter, IID_ICounter);
    threads.emplace_back([&, counter] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 20000; ++i) {
        void* out = nullptr;
        // Each round takes two references, by query and AddRef, and gives two back, so the thread
        // ends with the one it began with.
        if (counter->QueryInterface(IID_IGreeter, &out) != S_OK) ++failures;
        counter->AddRef();
        counter->Release();
        if (out) static_cast<IGreeter*>(out)->Release();
      }
      if (destroyed.load() != 0) ++failures;
      counter->Release();
    });
  }
  // The test's own reference goes before the threads start counting, so the last of them to finish
  // deletes the object.
  greeter->Release();
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ComObjectTest, CreateComObjectLeavesOneReferenceOrNone) {
  std::atomic<int> destroyed{0};
  void* out = nullptr;
  ASSERT_EQ(vxplatform::createComObject<Both>(IID_ICounter2, &out, destroyed), S_OK);
  auto* counter2 = static_cast<ICounter2*>(out);
  EXPECT_EQ(counter2->CountTwice(), 4);
  EXPECT_EQ(counter2->Release(), 0u);
  EXPECT_EQ(destroyed.load(), 1);

  out = &destroyed;
  // The object is built before its interface is refused, then deleted, which raises the count from
  // 1 to 2.
  EXPECT_EQ(vxplatform::createComObject<Both>(IID_IOther, &out, destroyed), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(destroyed.load(), 2);
}

}  // namespace
