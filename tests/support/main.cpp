#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/TestEnv.h"

int main(int argc, char** argv) {
  vxtest::initProcessEnvironment();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
