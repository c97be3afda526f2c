#include <gtest/gtest.h>

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariant>

#include "framework/LuaTask/LuaTask.h"
#include "support/LogCapture.h"

namespace {

int st(LuaTaskState s) { return static_cast<int>(s); }

class LuaTaskTest : public vxtest::LoggedTest {
 protected:
  // Log lines written so far, each cut behind its "[pid][tid] " prefix.
  QStringList messages() {
    QStringList out;
    for (QByteArray line : logLines()) {
      if (line.isEmpty()) continue;
      line.chop(line.endsWith('\r') ? 1 : 0);
      out << QString::fromUtf8(line);
    }
    return out;
  }
  int countContaining(const QString& part) { return messages().filter(part).size(); }
};

}  // namespace

TEST_F(LuaTaskTest, SyntaxErrorFailsAtOnceAndTheCallRunsNothing) {
  LuaTask task("bad", "function check( return end");
  EXPECT_EQ(task.getState(), LuaTaskState::LoadFailed);
  QVariant result(false);
  EXPECT_EQ(st(task.call("check", {}, result)), 1);
  EXPECT_EQ(result, QVariant(false));
  EXPECT_EQ(countContaining("[LuaTask::LuaTask:"), 2);
  EXPECT_EQ(countContaining("Failed to load Lua code: [string \"condition_code\"]:1:"), 1);
  EXPECT_EQ(countContaining("[LuaTask::call:"), 1);
  EXPECT_EQ(countContaining("current Task Not Perpared!"), 1);
}

TEST_F(LuaTaskTest, ConditionWithArgumentsOfEachType) {
  {
    LuaTask task("cond", "function check(a, s, b) return a == 2 and s == 'x' and b end");
    EXPECT_EQ(task.getState(), LuaTaskState::Prepared);
    QVariant result(false);
    EXPECT_EQ(st(task.call("check", {2, QString("x"), true}, result)), 5);
    EXPECT_EQ(result.type(), QVariant::Bool);
    EXPECT_TRUE(result.toBool());
    // The call ran once: a second one changes nothing.
    QVariant again(QString("untouched"));
    EXPECT_EQ(task.call("check", {2, QString("x"), true}, again), LuaTaskState::Finished);
    EXPECT_EQ(again, QVariant(QString("untouched")));
  }
  const QStringList log = messages();
  EXPECT_EQ(log.filter("push method check").size(), 1);
  EXPECT_EQ(log.filter("Lua code return 1").size(), 1);
  EXPECT_EQ(log.filter("current Task Not Perpared!").size(), 1);
  EXPECT_EQ(log.filter("[LuaTask::~LuaTask:").filter("task destory, name=cond").size(), 1);
}

TEST_F(LuaTaskTest, NumbersArriveAsFloatsAndComeBackAsDouble) {
  LuaTask task("num", "function f(x, y) return math.type(x) .. ':' .. tostring(x) .. ':' .. tostring(y) end");
  QVariant text{QString()};
  // A double is rounded to the nearest integer; an argument of another type arrives as nil.
  EXPECT_EQ(task.call("f", {2.6, QDateTime::currentDateTime()}, text), LuaTaskState::Finished);
  EXPECT_EQ(text.toString(), "float:3.0:nil");

  LuaTask sum("sum", "function add(a, b) return a + b end");
  QVariant number(0);
  EXPECT_EQ(sum.call("add", {3, 4}, number), LuaTaskState::Finished);
  EXPECT_EQ(number.type(), QVariant::Double);
  EXPECT_DOUBLE_EQ(number.toDouble(), 7.0);
  EXPECT_EQ(countContaining("Lua code return 7.000"), 1);
}

TEST_F(LuaTaskTest, EmptyMethodGivesTheChunkResult) {
  LuaTask task("chunk", "return 1, 7");
  QVariant result(0);
  EXPECT_EQ(task.call(QString(), {}, result), LuaTaskState::Finished);
  EXPECT_DOUBLE_EQ(result.toDouble(), 7.0);
  EXPECT_EQ(countContaining("push method"), 0);

  // Nothing returned reads as nil.
  LuaTask nothing("nothing", "local x = 1");
  QVariant text(QString("old"));
  EXPECT_EQ(nothing.call(QString(), {}, text), LuaTaskState::Finished);
  EXPECT_TRUE(text.toString().isEmpty());
  LuaTask none("none", "function f() end");
  QVariant flag(true);
  EXPECT_EQ(none.call("f", {}, flag), LuaTaskState::Finished);
  EXPECT_FALSE(flag.toBool());
}

TEST_F(LuaTaskTest, ErrorsLeaveTheResultUntouched) {
  LuaTask task("err", "function f() error('boom') end");
  QVariant result(QString("keep"));
  EXPECT_EQ(st(task.call("f", {}, result)), 4);
  EXPECT_EQ(result.toString(), "keep");
  const QStringList failures = messages().filter("Failed to execute Lua code:");
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures[0].contains("boom")) << failures[0].toStdString();

  LuaTask missing("missing", "x = 1");
  EXPECT_EQ(missing.call("nosuch", {}, result), LuaTaskState::CallFailed);
  LuaTask chunkError("chunkerr", "error('at load')\nfunction f() return 1 end");
  EXPECT_EQ(chunkError.call("f", {}, result), LuaTaskState::CallFailed);
  EXPECT_EQ(result.toString(), "keep");
}

TEST_F(LuaTaskTest, OtherResultTypeStaysRunning) {
  LuaTask task("date", "function f() return 1 end");
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(1000000);
  QVariant result(when);
  EXPECT_EQ(st(task.call("f", {}, result)), 3);
  EXPECT_EQ(result.toDateTime(), when);
  EXPECT_EQ(task.getState(), LuaTaskState::Running);
}

TEST_F(LuaTaskTest, EndlessScriptsAreStopped) {
  const QStringList scripts = {
      "function f() while true do end end",
      // Catching the error does not keep it alive.
      "function f() while true do pcall(function() while true do end end) end end",
      "while true do end",
  };
  for (const QString& code : scripts) {
    LuaTask task("loop", code);
    QVariant result(false);
    EXPECT_EQ(task.call(code.startsWith("while") ? QString() : QString("f"), {}, result), LuaTaskState::CallFailed)
        << code.toStdString();
    EXPECT_FALSE(result.toBool());
  }
  EXPECT_EQ(countContaining("Failed to execute Lua code: "), scripts.size());
}

TEST_F(LuaTaskTest, OnlyTheSafeLibrariesAreOpen) {
  LuaTask task("libs",
               "function f() return tostring(os) .. tostring(io) .. tostring(package) .. tostring(debug) .. "
               "tostring(require) .. tostring(dofile) .. tostring(loadfile) .. ':' .. "
               "string.upper('a') .. table.concat({1, 2}) .. math.floor(2.5) .. utf8.char(72) .. "
               "load('return 5')() end");
  QVariant result{QString()};
  EXPECT_EQ(task.call("f", {}, result), LuaTaskState::Finished);
  EXPECT_EQ(result.toString(), "nilnilnilnilnilnilnil:A122H5");

  LuaTask exec("exec", "function f() return os.execute('true') end");
  QVariant flag(true);
  EXPECT_EQ(exec.call("f", {}, flag), LuaTaskState::CallFailed);
  EXPECT_TRUE(flag.toBool());
  EXPECT_EQ(countContaining("attempt to index a nil value (global 'os')"), 1);

  // Compiled chunks are refused, both as the task's code and through load.
  LuaTask binary("binary", "function f() return load(string.dump(function() return 1 end)) end");
  QVariant text{QString()};
  EXPECT_EQ(binary.call("f", {}, text), LuaTaskState::Finished);
  EXPECT_TRUE(text.toString().contains("attempt to load a binary chunk")) << text.toString().toStdString();
  LuaTask dumped("dumped", QString::fromLatin1("\x1bLua"));
  EXPECT_EQ(dumped.getState(), LuaTaskState::LoadFailed);
}
