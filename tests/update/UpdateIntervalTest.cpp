// The update timer's interval for the stored setting: at least 30 s, at most a day, never an overflowed count.
#include <gtest/gtest.h>

#include <climits>

#include "Application.h"

namespace {

TEST(UpdateIntervalTest, StoredSecondsAreHeldInRange) {
  struct Case {
    int stored;
    int ms;
  };
  const Case cases[] = {{1800, 1800000}, {45, 45000},          {30, 30000},          {10, 30000},
                        {0, 30000},      {-5, 30000},          {INT_MIN, 30000},     {86400, 86400000},
                        {2147484, 86400000}, {4294968, 86400000}, {INT_MAX, 86400000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(Application::updateIntervalMs(c.stored), c.ms);
  }
}

}  // namespace
