/*
 * Runs the Google Test suites under a QCoreApplication, after preparing the environment and
 * starting the task threads.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/Conditions.h"
#include "support/TestEnv.h"

int main(int argc, char** argv) {
  vxtest::initProcessEnvironment();
  QCoreApplication app(argc, argv);
  vxtest::startTaskThreads();
  ::testing::InitGoogleTest(&argc, argv);
  vxtest::repeatFailuresAtEnd();
  return vxtest::testExitCode(RUN_ALL_TESTS());
}
