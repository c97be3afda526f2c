#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include "framework/base/CommonDefine.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/js2native/FeedBackOperationImp.h"
#include "support/LogCapture.h"
#include "vxplatform/testing/process.h"

namespace {

using Items = QList<QPair<QString, QString>>;

// The upload program's place: beside the running program. Nothing is started: launches are only recorded.
class FeedbackTest : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    // These three values come back in report(): ver "2.1.0" and res "305" join as appVersion
    // "2.1.0_305", res alone is hotAppVersion, and dch is ch. Changing one here means changing it
    // there.
    ASSERT_TRUE(CommonUtil::setAppReg(L"ver", L"2.1.0", L"Software\\VEXOPCC", HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(CommonUtil::setAppReg(L"dch", L"ch9", L"Software\\VEXOPCC", HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(CommonUtil::setAppReg(L"res", L"305", L"Software\\VEXOPCC", HKEY_CURRENT_USER));
    VexoAppStorage::getInstance()->init();
    // Opening for writing creates the file, and leaving SetUp closes it. Without it
    // callUploadProcess would log NOT EXISTS and start nothing.
    QFile program(uploadProgram());
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    vxplatform::recordLaunches(false);
  }
  void TearDown() override {
    vxplatform::stopRecordingLaunches();
    QFile::remove(uploadProgram());
    LoggedTest::TearDown();
  }

  static QString uploadProgram() { return QCoreApplication::applicationDirPath() + "/vexoUpload" VX_EXE_SUFFIX; }

  // The one recorded start of the upload program: its act and the decoded query.
  void launched(int act, Items& items) {
    // The pairs leave through a reference because gtest's ASSERT macros need a void function. A
    // failed ASSERT ends only this helper, so the caller goes on with an empty list.
    const auto records = vxplatform::launchRecords();
    ASSERT_EQ(records.size(), 1u);
    const QString line = QString::fromStdWString(records[0].commandLine);
    const QString prefix = QString("\"%1\" --src 1 --act %2 --paramb64 ").arg(uploadProgram()).arg(act);
    ASSERT_TRUE(line.startsWith(prefix)) << line.toStdString();
    const QByteArray base64 = line.mid(prefix.size()).toLatin1();
    // The last parsed argument must be the same text as the tail of the line, so the base64
    // reaches the program unsplit.
    EXPECT_EQ(records[0].arguments.back(), QString::fromLatin1(base64).toStdWString());
    const QString query = QString::fromUtf8(QByteArray::fromBase64(base64));
    // fromBase64 skips characters outside the alphabet. Encoding the result again and comparing
    // shows that the tail was pure base64 with nothing after it.
    ASSERT_EQ(QByteArray::fromBase64(base64).toBase64(), base64);
    // The query is split at & and = before its parts are decoded, so an escaped & inside a value
    // stays in that value.
    for (const auto& item : QUrlQuery(query).queryItems(QUrl::FullyDecoded)) items << item;
    // The +3 drops the two quotes around the path and the space after it, so the logged command
    // begins at "--src 1".
    EXPECT_EQ(countLines("info", "FeedBackOperationImp::callUploadProcess",
                         "start upload process,, cmd = " + line.mid(uploadProgram().size() + 3).toUtf8()),
              1);
  }

  // The report as it is sent: every member in key order.
  static Items report(const QString& info, const QString& desc, const QString& contact, const QString& account,
                      const QString& mpVersion) {
    return {{"account", account},
            {"act", "feedback"},
            {"appVersion", "2.1.0_305"},
            {"browser", "pcclient"},
            {"ch", "ch9"},
            {"contact", contact},
            {"cpuInfo", SystemUtil::getGpuInfo()},
            {"decoder_type", ""},
            {"desc", desc},
            {"deviceId", QString::fromStdString(SystemUtil::getDid())},
            {"flashVersion", ""},
            {"guid", ""},
            {"hotAppVersion", "305"},
            {"info", info},
            {"is_soft", ""},
            {"mp_type", ""},
            {"mp_version", mpVersion},
            {"networkType", ""},
            {"os", QString::fromStdString(SystemUtil::getSystemName())},
            {"platformVersion", QString::fromStdString(SystemUtil::getSystemVersion())},
            {"sdk_version", ""},
            {"url", ""},
            {"videoId", ""}};
  }
};

TEST_F(FeedbackTest, CrashReportWithoutUser) {
  FeedBackOperationImp().feedback4Crash();
  Items items;
  launched(4, items);
  // This stops the test before items[8] is read from a short list. In key order, desc is the ninth
  // pair, index 8.
  ASSERT_EQ(items.size(), 23);
  // The description holds the current time, so its form is matched first and the text itself is
  // then passed on to report().
  const QString desc = items[8].second;
  EXPECT_TRUE(QRegularExpression("^BK-\\d{8}-\\d\\d:\\d\\d:\\d\\d$").match(desc).hasMatch()) << desc.toStdString();
  EXPECT_EQ(items, report("6008", desc, "", "", ""));
}

TEST_F(FeedbackTest, UserFeedbackCarriesTheUsersWordsIntact) {
  // The nickName of the stored user is what the report gives as account.
  VexoAppStorage::getInstance()->setValue(key_userinfo, QString::fromUtf8(R"({"nickName":"小明","uuid":"u1"})"));
  FeedBackOperationImp feedback;
  feedback.setMpVer("7.0.1");
  // Space, &, =, %, # and + all have a meaning in a URL or a form. Each must be escaped or left so
  // that decoding gives back the same text.
  const QString desc = QString::fromUtf8("播放卡顿 & 黑屏 = 100% #1 +x");
  feedback.feedback4User("6001", desc, "");
  Items items;
  launched(1, items);
  EXPECT_EQ(items, report("6001", desc, "", QString::fromUtf8("小明"), "7.0.1"));
}

TEST_F(FeedbackTest, MissingUploadProgramStartsNothing) {
  QFile::remove(uploadProgram());
  FeedBackOperationImp().callUploadProcess("a=1", 1);
  EXPECT_TRUE(vxplatform::launchRecords().empty());
  EXPECT_EQ(countLines("info", "FeedBackOperationImp::callUploadProcess", uploadProgram().toUtf8() + " NOT EXISTS"), 1);
}

}  // namespace
