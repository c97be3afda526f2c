#include <gtest/gtest.h>

#include <QApplication>

#include "support/Conditions.h"
#include "support/TestEnv.h"

int main(int argc, char** argv) {
  vxtest::initProcessEnvironment();
  // Offscreen unless the test is registered for a real display (Xvfb).
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vxtest::startTaskThreads();
  ::testing::InitGoogleTest(&argc, argv);
  vxtest::repeatFailuresAtEnd();
  return vxtest::testExitCode(RUN_ALL_TESTS());
}
