/*
 * Checks how a page's "plugin" call turns into a start of the manager program and an answer to the
 * page. The action picks an inner command line, which travels base64-encoded inside an outer one;
 * started() decodes it from the recorded launches. The page's answer and the launch are checked
 * separately, because the page hears 2000 even when nothing was started.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "BridgeTest.h"
#include "framework/base/CommonDefine.h"
#include "vxplatform/testing/process.h"

namespace {

using namespace bridgetest;

// The manager program's place: beside the running program. Nothing is started: launches are only recorded.
class PluginOperationTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // An empty file is enough for the program to be found, since launches are only recorded.
    // MissingManagerStillAnswers removes it again to get the other case.
    QFile program(managerProgram());
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    vxplatform::recordLaunches(false);
    page = add("page");
  }
  // Recording stops and the file goes before the base class takes down what it set up.
  void TearDown() override {
    vxplatform::stopRecordingLaunches();
    QFile::remove(managerProgram());
    BridgeTest::TearDown();
  }
  static QString managerProgram() { return QCoreApplication::applicationDirPath() + "/vxlumarohelper" VX_EXE_SUFFIX; }
  // The inner command lines of the manager program's starts, unwrapped.
  static QStringList started() {
    // The list keeps the order of the launches and is empty when there were none.
    QStringList out;
    const QString prefix = QString("\"%1\" --src 1 --act 3 --paramb64 ").arg(managerProgram());
    for (const auto& record : vxplatform::launchRecords()) {
      const QString line = QString::fromStdWString(record.commandLine);
      // EXPECT rather than ASSERT, because this function returns a value. A line with another
      // prefix is still decoded, so the comparison in the test fails as well.
      EXPECT_TRUE(line.startsWith(prefix)) << line.toStdString();
      out << QString::fromUtf8(QByteArray::fromBase64(line.mid(prefix.size()).toLatin1()));
    }
    return out;
  }

  RecordingDelegate* page = nullptr;
};

// A component id may be a number or text: 123 and "123" give the same command, and 1.5 is passed
// on as "1.5". Letters, digits, dots, underscores and inner hyphens get through in these rows,
// while a leading hyphen, a space, a semicolon or non-ASCII text does not.
TEST_F(PluginOperationTest, EachActionStartsTheManagerAndAnswers2000) {
  const struct {
    const char* argument;
    const char* event;
    // The expected inner command lines; an empty list means that no launch may happen.
    QStringList started;
  } rows[] = {
      {R"({"action":"openEntry"})", "plugin_openEntry", {"--src 1 --act 200"}},
      {R"({"action":"list"})", "plugin_list", {"--src 1 --act 400"}},
      {R"({"action":"enable","data":{"componentId":123}})", "plugin_enable", {"--src 1 --act 500 --param 123"}},
      {R"({"action":"enable","data":{"componentId":"123"}})", "plugin_enable", {"--src 1 --act 500 --param 123"}},
      {R"({"action":"disable","data":{"componentId":"abc"}})", "plugin_disable", {"--src 1 --act 600 --param abc"}},
      {R"({"action":"disable","data":{"componentId":"vx.wall_paper-2"}})",
       "plugin_disable",
       {"--src 1 --act 600 --param vx.wall_paper-2"}},
      {R"({"action":"enable","data":{"componentId":1.5}})", "plugin_enable", {"--src 1 --act 500 --param 1.5"}},
      // Nothing to start: no id, no data object, or an id that could pass for options.
      {R"({"action":"enable"})", "plugin_enable", {}},
      {R"({"action":"enable","data":"x"})", "plugin_enable", {}},
      {R"({"action":"enable","data":{"componentId":true}})", "plugin_enable", {}},
      {R"({"action":"enable","data":{"componentId":"-x"}})", "plugin_enable", {}},
      {R"({"action":"disable","data":{"componentId":"a --act 900"}})", "plugin_disable", {}},
      {R"({"action":"disable","data":{"componentId":"a;b"}})", "plugin_disable", {}},
      {R"({"action":"disable","data":{"componentId":"组件"}})", "plugin_disable", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument);
    // Recording begins afresh for each row, and the events are cleared with it, so both
    // comparisons see this row alone.
    vxplatform::recordLaunches(false);
    page->events.clear();
    call("page", "plugin", {arg(row.argument)});
    EXPECT_EQ(page->events, QList<Event>({{row.event, body(2000, true), true}}));
    EXPECT_EQ(started(), row.started);
  }
  // Two lines, from the rows with 123 as a number and as text. The log says "open" where the
  // action says "enable".
  EXPECT_EQ(countLines("info", "PluginOperationImp::runForComponent", "123 open "), 2);
  EXPECT_EQ(countLines("info", "PluginOperationImp::runForComponent", "abc disable "), 1);
  // The three rows are those with no data, with data that is text, and with the id true. The id
  // "-x" is not among them.
  EXPECT_EQ(countLines("error", "PluginOperationImp::runForComponent", "enable: no component id, nothing started"), 3);
  // Put into the inner command line as it stands, this id would add a second --act option after
  // 600.
  EXPECT_EQ(countLines("error", "PluginOperationImp::runForComponent",
                       "disable: refused component id \"a --act 900\", nothing started"),
            1);
}

// The unknown "other" is passed over, "list" runs, and "openEntry" after it is ignored, so one
// call gives at most one start and one answer.
TEST_F(PluginOperationTest, OnlyTheFirstKnownActionRuns) {
  call("page", "plugin", {arg(R"({"action":"other"})"), arg(R"({"action":"list"})"), arg(R"({"action":"openEntry"})")});
  EXPECT_EQ(page->events, QList<Event>({{"plugin_list", body(2000, true), true}}));
  EXPECT_EQ(started(), QStringList({"--src 1 --act 400"}));
}

TEST_F(PluginOperationTest, MissingManagerStillAnswers) {
  // TearDown removes the file a second time, which does no harm: QFile::remove just returns false.
  QFile::remove(managerProgram());
  for (const char* action : {"openEntry", "list"}) {
    call("page", "plugin", {QJsonObject{{"action", action}}.toVariantMap()});
  }
  EXPECT_EQ(page->events,
            QList<Event>({{"plugin_openEntry", body(2000, true), true}, {"plugin_list", body(2000, true), true}}));
  EXPECT_TRUE(vxplatform::launchRecords().empty());
  // One error for each of the two actions. The name is expected with .exe spelt out, not through
  // VX_EXE_SUFFIX.
  EXPECT_EQ(countLines("error", "VexoAppUtil::openLumaroApp", "vxlumarohelper.exe not found!"), 2);
}

}  // namespace
