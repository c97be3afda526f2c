#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

#include "support/TestEnv.h"

namespace {

// The value printed after `label` ("label: N"), or -1 when there is none.
int printedCount(const QByteArray& output, const QByteArray& label) {
  for (const QByteArray& line : output.split('\n')) {
    if (line.startsWith(label + ": ")) return line.mid(label.size() + 2).trimmed().toInt();
  }
  return -1;
}

class TaskExitTest : public vxtest::PlatformRootTest {};

}  // namespace

// A program that used the store and the task threads ends with the code its main returned, every time, and no
// thread of the framework is left once the application object is gone. Several run at once, so that their
// ends meet a busy machine.
TEST_F(TaskExitTest, ProgramReturningFromMainEndsCleanly) {
  constexpr int kRuns = 51;  // each mode in turn
  constexpr int kAtOnce = 6;
  struct Mode {
    const char* name;
    bool hasApplication;
  };
  const Mode modes[] = {{"scope", true}, {"atexit", true}, {"none", false}};
  int scopeRuns = 0;
  for (int first = 0; first < kRuns; first += kAtOnce) {
    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int i = first; i < first + kAtOnce && i < kRuns; ++i) {
      auto helper = std::make_unique<QProcess>();
      helper->setProcessChannelMode(QProcess::SeparateChannels);
      helper->start(VX_TASK_EXIT_HELPER, {modes[i % 3].name, root() + "/store-" + QString::number(i)});
      helpers.push_back(std::move(helper));
    }
    for (size_t n = 0; n < helpers.size(); ++n) {
      const int i = first + static_cast<int>(n);
      const Mode& mode = modes[i % 3];
      SCOPED_TRACE(QString("run %1, %2").arg(i).arg(mode.name).toStdString());
      QProcess& helper = *helpers[n];
      ASSERT_TRUE(helper.waitForFinished(120000));
      const QByteArray output = helper.readAllStandardOutput();
      const QByteArray errors = helper.readAllStandardError();
      ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit) << output.constData() << errors.right(3000).constData();
      EXPECT_EQ(helper.exitCode(), 0) << output.constData() << errors.right(3000).constData();
      if (mode.hasApplication) {
        EXPECT_EQ(printedCount(output, "after application"), 0) << output.constData();
      }
      if (std::string(mode.name) == "scope") {
        ++scopeRuns;
        EXPECT_TRUE(output.contains("task after application: refused")) << output.constData();
      }
      EXPECT_EQ(printedCount(output, "at exit"), 0) << output.constData();
    }
  }
  // Every run logs into the one log of this root: the refusals are there, nothing written at static
  // destruction is.
  QFile log(appDataFolder() + "/VEXO/VEXOPCC/logs/exit.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_EQ(text.count("start scope\r\n"), scopeRuns);
  EXPECT_GE(text.count("task threads have stopped, background task refused"), scopeRuns);
  EXPECT_FALSE(text.contains("logged from static destruction"));
}
