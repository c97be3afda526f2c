/*
 * Runs command lines through VxCmdParser and checks the form number returned, the three values it
 * writes back by reference, and some log text. A table drives parse through its three forms: 1 for
 * a deep link, 2 for prefixed items such as act:3, 3 for dashed options. A link is taken even
 * behind another argument, and a refused link falls through to the later forms. Separate tests
 * cover the link pass alone and option lines that end the process, which need a child process.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include "cmdParse/VxCmdParser.h"
#include "support/LogCapture.h"

namespace {

// The passed-in values double as defaults, so rows seed them to show what survives: with src 3,
// act 3 and "--act x", src stays 3 while act becomes 0.
struct ParseCase {
  const char* name;
  QStringList args;  // after the program path
  int src, act;      // passed in
  QString param;     // passed in
  int form;
  int wantSrc, wantAct;
  QString wantParam;
};

class CmdParserTest : public vxtest::LoggedTest {};

TEST_F(CmdParserTest, ReadsDeepLinksPrefixedItemsAndOptions) {
  // Non-ASCII text, so decoding the bytes as anything but UTF-8 would change the result.
  const QString b64 = QString::fromLatin1(QString("片名 ü").toUtf8().toBase64());
  const ParseCase cases[] = {
      {"video link keeps the accepted keys in key order",
       {"vexopcclient://video?videoId=301&clipId=20&plId=5&foo=1"},
       -1,
       -1,
       "x",
       1,
       14,
       2,
       R"({"action":"open","params":{"clipId":"20","plId":"5","videoId":"301"}})"},
      {"plid in lower case is dropped",
       {"vexopcclient://playhistory?plid=5&plId=6&source=2"},
       0,
       0,
       "",
       1,
       14,
       16,
       R"({"action":"open","params":{"plId":"6","source":"2"}})"},
      {"later key replaces earlier",
       {"vexopcclient://tray?pos=1&pos=2"},
       0,
       0,
       "",
       1,
       14,
       17,
       R"({"action":"open","params":{"pos":"2"}})"},
      {"index without query", {"vexopcclient://index"}, 0, 0, "", 1, 14, 1, R"({"action":"open","params":{}})"},
      {"link after another argument",
       {"--act", "vexopcclient://offline"},
       0,
       0,
       "",
       1,
       14,
       15,
       R"({"action":"open","params":{}})"},
      {"capital scheme is no link, falls to prefix pass",
       {"VEXOPCCLIENT://video", "act:3"},
       0,
       0,
       "",
       2,
       0,
       3,
       "VEXOPCCLIENT://video"},
      {"unknown host is no link", {"vexopcclient://nothing", "src:2"}, 0, 0, "", 2, 2, 0, "vexopcclient://nothing"},
      {"prefixed items", {"act:3", "  src:7  ", "params:abc"}, 0, 0, "", 2, 7, 3, "abc"},
      {"act 4 wraps the file path",
       {"act:4", "/home/u/a \"b\".mp4"},
       0,
       0,
       "",
       2,
       0,
       4,
       R"({"action":"open","params":{"filePath":"/home/u/a \"b\".mp4"}})"},
      {"every prefix occurrence is removed", {"params:a params:b"}, 0, 0, "", 2, 0, 0, "a b"},
      {"options with paramb64", {"--act", "5", "--paramb64", b64}, 9, 9, "", 3, 9, 5, QString("片名 ü")},
      {"param wins over paramb64", {"--src", "2", "--param", "p", "--paramb64", b64}, 0, 0, "", 3, 2, 0, "p"},
      {"non-numeric option value gives 0; param keeps the last item", {"--act", "x"}, 3, 3, "", 3, 3, 0, "x"},
      {"program path only changes nothing", {}, 5, 6, "keep", 3, 5, 6, "keep"},
      {"program path only wraps a passed act 4",
       {},
       5,
       4,
       "f",
       3,
       5,
       4,
       R"({"action":"open","params":{"filePath":"f"}})"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    VxCmdParser parser;
    // Copies, because parse overwrites its arguments and the row is const.
    int src = c.src, act = c.act;
    QString param = c.param;
    // The program path goes first, so a row with empty args still passes one item.
    EXPECT_EQ(parser.parse(QStringList{"/opt/vexo/bin/prog"} + c.args, src, act, param), c.form);
    EXPECT_EQ(src, c.wantSrc);
    EXPECT_EQ(act, c.wantAct);
    EXPECT_EQ(param.toStdString(), c.wantParam.toStdString());
  }
  // The log spans all rows; only the video link row yields src 14 with act 2.
  EXPECT_TRUE(logText().contains("parse1 completed, src=14,act=2, param="));
  EXPECT_TRUE(logText().contains("this action can't support!"));
}

// The seeds are neither zero nor empty, so a pass that reset them before refusing would fail here.
TEST_F(CmdParserTest, SchemaPassAloneRefusesWithoutChangingResults) {
  VxCmdParser parser;
  int src = 1, act = 2;
  QString param = "p";
  EXPECT_FALSE(parser.parseAllBySchema({"prog", "", "http://video", "vexopcclient://nope"}, src, act, param));
  EXPECT_EQ(src, 1);
  EXPECT_EQ(act, 2);
  EXPECT_EQ(param, "p");
  EXPECT_TRUE(logText().contains("empty"));
  EXPECT_TRUE(logText().contains("is not schemal protocol"));
}

using CmdParserDeathTest = CmdParserTest;

void parseOptions(const QStringList& args) {
  VxCmdParser parser;
  int src = 0;
  int act = 0;
  QString param;
  parser.parse(args, src, act, param);
}

TEST_F(CmdParserDeathTest, UnknownOptionOrMissingValueEndsTheProcess) {
  // This style starts the test binary afresh for the child instead of continuing from a bare fork,
  // which is unreliable once other threads run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QStringList lines[] = {{"prog", "--bogus", "1"}, {"prog", "--act"}};
  for (const QStringList& args : lines) {
    SCOPED_TRACE(args.join(' ').toStdString());
    // Only a normal exit with code 1 passes; a signal or a return from parse fails.
    EXPECT_EXIT(parseOptions(args), ::testing::ExitedWithCode(1), "");
  }
}

}  // namespace
