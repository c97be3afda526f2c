#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace vxtest {

// Gives the process a private platform root and home before any test runs, so that
// nothing reaches the real home folder.
void initProcessEnvironment();

// Runs the application's event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Opens the client's settings file, which a process opens once, on the process's own root (it outlives the
// tests' roots). Call before any test root is set, e.g. from SetUpTestSuite.
void openSettingsOnProcessRoot();

// Starts the task threads and notes which threads they are: the test mains call it once the application object
// exists, before any test.
void startTaskThreads();
// How many task threads the pool has, as counted by startTaskThreads() (0 when it was not called).
int taskThreadCount();

// Waits, at most timeoutMs, until every background task queued so far has ended; true when they have.
bool drainTaskThreads(int timeoutMs = 10000);

// Runs body(0) ... body(threads - 1) on threads of their own, released together once all of them
// have started, and returns when all have ended.
void runTogether(int threads, const std::function<void(int)>& body);

// Each test gets a fresh, empty platform root. The root goes at the end of the test, once the
// background tasks queued by then have ended (a store's save landing in it meanwhile would keep it).
class PlatformRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The test's platform root (no trailing separator).
  QString root() const;
  // The application-data folder of this root.
  QString appDataFolder() const;

 private:
  std::unique_ptr<QTemporaryDir> m_dir;
  QByteArray m_previousRoot;
};

}  // namespace vxtest
