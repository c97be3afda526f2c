/*
 * Checks who owns a handle held by CHandle by looking at named events from outside. Each ownership
 * test gives an event to an owner, then opens the event by name to see whether it still lives, so
 * a handle left open or closed too early shows up. The raw value is read through a conversion that
 * leaves ownership where it is, and a last error cleared beforehand reveals a failed extra close.
 */
#include <gtest/gtest.h>

#include <utility>

#include "atl/atlbase.h"
#include "support/TestEnv.h"
#include "win/kernel.h"
#include "win/namedobjects.h"

namespace {

class HandleTest : public vxtest::PlatformRootTest {};

// A named event lives while a handle to it is open.
HANDLE createEvent(const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, name); }

// The handle opened for the question is closed again before the answer, so asking does not keep
// the event alive.
bool exists(const wchar_t* name) {
  HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (h) CloseHandle(h);
  return h != nullptr;
}

// The zero timeout makes this return at once. An open but unsignaled event gives WAIT_TIMEOUT,
// which counts as open.
bool isOpen(HANDLE h) { return WaitForSingleObject(h, 0) != WAIT_FAILED; }

HANDLE held(const CHandle& owner) { return owner; }

TEST_F(HandleTest, ClosesItsHandleWhenItGoesAndOnlyOnce) {
  {
    CHandle owner(createEvent(L"first"));
    ASSERT_NE(held(owner), nullptr);
    EXPECT_TRUE(exists(L"first"));
  }
  EXPECT_FALSE(exists(L"first"));

  HANDLE later = nullptr;
  {
    CHandle owner(createEvent(L"second"));
    ASSERT_NE(held(owner), nullptr);
    owner.Close();
    EXPECT_EQ(held(owner), nullptr);
    EXPECT_FALSE(exists(L"second"));
    // A handle opened now may take the closed one's value; the owner must not close it again.
    later = createEvent(L"third");
    ASSERT_NE(later, nullptr);
    // Cleared here so that the check after the scope sees only what the destructor does.
    SetLastError(ERROR_SUCCESS);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(isOpen(later));
  EXPECT_TRUE(CloseHandle(later));
}

TEST_F(HandleTest, DetachGivesTheHandleUpOpen) {
  HANDLE raw = nullptr;
  {
    CHandle owner(createEvent(L"kept"));
    raw = owner.Detach();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(held(owner), nullptr);
  }
  EXPECT_TRUE(exists(L"kept"));
  EXPECT_TRUE(CloseHandle(raw));
  EXPECT_FALSE(exists(L"kept"));
}

TEST_F(HandleTest, AttachClosesTheHandleHeldBefore) {
  {
    CHandle owner(createEvent(L"old"));
    HANDLE next = createEvent(L"new");
    owner.Attach(next);
    EXPECT_EQ(held(owner), next);
    EXPECT_FALSE(exists(L"old"));
    EXPECT_TRUE(exists(L"new"));
    // Attaching the handle already held must not close it, or the owner would keep a dead value.
    owner.Attach(next);
    EXPECT_TRUE(isOpen(next));
  }
  EXPECT_FALSE(exists(L"new"));
}

TEST_F(HandleTest, MovingHandsTheHandleOver) {
  CHandle first(createEvent(L"moved"));
  const HANDLE raw = held(first);
  {
    CHandle second(std::move(first));
    EXPECT_EQ(held(first), nullptr);
    EXPECT_EQ(held(second), raw);

    CHandle third(createEvent(L"replaced"));
    third = std::move(second);
    EXPECT_EQ(held(second), nullptr);
    EXPECT_EQ(held(third), raw);
    // Move assignment has closed the target's earlier handle already, not only at the end of the
    // scope.
    EXPECT_FALSE(exists(L"replaced"));
    EXPECT_TRUE(exists(L"moved"));
  }
  EXPECT_FALSE(exists(L"moved"));
}

TEST_F(HandleTest, NullAndInvalidHandleAreEmpty) {
  for (HANDLE value : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SCOPED_TRACE(value == nullptr ? "null" : "INVALID_HANDLE_VALUE");
    SetLastError(ERROR_SUCCESS);
    {
      CHandle owner(value);
      EXPECT_EQ(held(owner), nullptr);
      CHandle attached;
      attached.Attach(value);
      EXPECT_EQ(held(attached), nullptr);
      EXPECT_EQ(attached.Detach(), nullptr);
      owner.Close();
    }
    // CloseHandle was never called: it would have set ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  }
}

}  // namespace
