// The task pool where threads cannot all be started: it runs with those it has, down to none (then the tasks
// run on the thread that queues them); never a hang or an abort.
#include <gtest/gtest.h>

#include <QProcess>
#include <thread>

#include "framework/base/MThreadManager.h"
#include "support/Conditions.h"

namespace {

TEST(PoolStarveTest, APoolWithoutWorkersRunsEachTaskOnTheQueuingThread) {
  MThreadPool pool(0);
  const std::thread::id here = std::this_thread::get_id();
  std::future<std::thread::id> where = pool.enqueue([]() { return std::this_thread::get_id(); });
  ASSERT_EQ(where.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(where.get(), here);
  std::future<int> thrown = pool.enqueue([]() -> int { throw std::runtime_error("task"); });
  EXPECT_THROW(thrown.get(), std::runtime_error);
  pool.shutdown();
  EXPECT_THROW(pool.enqueue([]() {}), std::runtime_error);
}

TEST(PoolStarveTest, APoolThatCannotStartItsThreadsRunsWithThoseItHas) {
  const QStringList asNobody = vxtest::userSwitch("nobody");
  VX_REQUIRE(!asNobody.isEmpty(), true, "no switch to user nobody");
  for (int processes : {1, 2, 4, 8, 20}) {
    SCOPED_TRACE(processes);
    QProcess p;
    // LeakSanitizer's check at exit needs a thread of its own, which the process limit may refuse.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(asNobody.first(),
            asNobody.mid(1) + QStringList{"prlimit", "--nproc=" + QString::number(processes), VX_POOL_STARVE_HELPER});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAll();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.constData();
    EXPECT_EQ(p.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("ran 100")) << out.constData();
  }
}

}  // namespace
