#pragma once
// Waits on objects that the code under test may delete.

#include <gtest/gtest.h>

#include <QObject>
#include <functional>

namespace vxtest {

// waitUntil on an object that the code under test may delete (a window, a reply, a task): pred is asked only while
// the object lives, and its deletion ends the wait as a failure that says so. The object must live when called.
::testing::AssertionResult waitWhileAlive(QObject* object, const std::function<bool()>& pred, int timeoutMs = 5000);

}  // namespace vxtest
