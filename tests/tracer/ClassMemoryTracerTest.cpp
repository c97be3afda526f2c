/*
 * Fills the tracer's static count map by hand, runs checkMemoryLeaks and compares the log text
 * that comes out: a heading, then a line for each class with a count above zero, in key order.
 * With no such class nothing is logged, not even the heading. The map belongs to the whole
 * process, so the fixture empties it under m_lock before and after each test.
 */
#include <gtest/gtest.h>

#include "framework/base/ClassMemoryTracer.h"
#include "support/LogCapture.h"

namespace {

class ClassMemoryTracerTest : public vxtest::LoggedTest {
 protected:
  ClassMemoryTracerTest() : LoggedTest("tracer") {}

  void SetUp() override {
    LoggedTest::SetUp();
    std::lock_guard<std::mutex> lock(ClassMemoryTracer::m_lock);
    ClassMemoryTracer::s_mapRefCount.clear();
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(ClassMemoryTracer::m_lock);
      ClassMemoryTracer::s_mapRefCount.clear();
    }
    LoggedTest::TearDown();
  }
  void set(size_t key, const std::string& name, int count) {
    std::lock_guard<std::mutex> lock(ClassMemoryTracer::m_lock);
    ClassMemoryTracer::s_mapRefCount[key] = {name, count};
  }
};

}  // namespace

TEST_F(ClassMemoryTracerTest, NothingAliveWritesNothing) {
  ClassMemoryTracer::checkMemoryLeaks();
  set(1, "Gone", 0);
  set(2, "Negative", -1);
  ClassMemoryTracer::checkMemoryLeaks();
  EXPECT_TRUE(logText().isEmpty());
}

TEST_F(ClassMemoryTracerTest, LiveClassesInKeyOrder) {
  set(20, "Bar", 1);
  set(5, "Foo", 3);
  set(10, "Idle", 0);
  ClassMemoryTracer::checkMemoryLeaks();
  // Three texts, each with its own line feed and then \r\n, split into the text and "\r" three
  // times, plus the empty rest: 3 * 2 + 1 = 7.
  const QList<QByteArray> lines = logText().split('\n');
  // Every text ends in a line feed of its own, then the file's line end.
  ASSERT_EQ(lines.size(), 7);
  EXPECT_TRUE(lines[0].contains("[tracer] [warning] [LogDebug:14] ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith("] ClassMemoryTracer Detect Memory Leaks...")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "\r");
  EXPECT_TRUE(lines[2].endsWith("] Foo: leak 3 objects ")) << lines[2].toStdString();
  EXPECT_TRUE(lines[4].endsWith("] Bar: leak 1 objects ")) << lines[4].toStdString();
  EXPECT_TRUE(lines[4].contains("[warning] [LogDebug:14]"));
  EXPECT_TRUE(lines[6].isEmpty());
}

// A class name used as a printf format would read arguments that are not there, and %n would write
// to memory.
TEST_F(ClassMemoryTracerTest, ClassNamesAreNeverFormats) {
  set(1, "T<%s%n%s%d>", 2);
  ClassMemoryTracer::checkMemoryLeaks();
  EXPECT_TRUE(logText().contains("] T<%s%n%s%d>: leak 2 objects \n\r\n")) << logText().toStdString();
}
