#include <gtest/gtest.h>

#include <QByteArray>

#include "framework/base/CommonDefine.h"

int secondUnitNetworkProgress();
int secondUnitReplyResult();
int secondUnitWaitForIdleThread();
int secondUnitRegister(QLatin1String name);

namespace {

TEST(CommonDefineTest, NamedEventTypesGiveOneNumberPerName) {
  const int types[] = {NetworkProgressEventType, ReplyResultEventType, WaitForIdleThreadEventType};
  for (int t : types) {
    EXPECT_GE(t, QEvent::User);
    EXPECT_LE(t, QEvent::MaxUser);
  }
  EXPECT_NE(types[0], types[1]);
  EXPECT_NE(types[0], types[2]);
  EXPECT_NE(types[1], types[2]);

  // Every file of the module holds the same numbers, and asking again gives them back.
  EXPECT_EQ(secondUnitNetworkProgress(), NetworkProgressEventType);
  EXPECT_EQ(secondUnitReplyResult(), ReplyResultEventType);
  EXPECT_EQ(secondUnitWaitForIdleThread(), WaitForIdleThreadEventType);
  EXPECT_EQ(registerCustomEventType(QLatin1String("ReplyResult")), ReplyResultEventType);

  // The cache is keyed by the characters, not by where they are stored.
  static const QByteArray copy("NetworkProgress");
  EXPECT_EQ(secondUnitRegister(QLatin1String(copy.constData(), copy.size())), NetworkProgressEventType);
}

TEST(CommonDefineTest, PrefixIsAnotherNameAndSortsFirst) {
  static const char kLong[] = "NetworkProgress";
  // A view of the first seven characters only: "Network".
  const QLatin1String prefix(kLong, 7);
  const int shortType = registerCustomEventType(prefix);
  EXPECT_NE(shortType, NetworkProgressEventType);
  EXPECT_EQ(registerCustomEventType(QLatin1String("Network")), shortType);
  EXPECT_EQ(secondUnitRegister(QLatin1String("Network")), shortType);

  VxEventTypeNameLess less;
  EXPECT_TRUE(less(QLatin1String("Network"), QLatin1String("NetworkProgress")));
  EXPECT_FALSE(less(QLatin1String("NetworkProgress"), QLatin1String("Network")));
  EXPECT_FALSE(less(QLatin1String("Network"), QLatin1String("Network")));
  EXPECT_TRUE(less(QLatin1String(""), QLatin1String("a")));
  // Bytewise: characters above 0x7f sort after ASCII.
  EXPECT_TRUE(less(QLatin1String("z"), QLatin1String("\xe9")));
}

TEST(CommonDefineTest, SharedWords) {
  EXPECT_EQ(userInfoChange, EVT_USER_INFO_CHANGE);
  EXPECT_NE(userInfoChange, QString("userinfochange"));
  // Text outside ASCII is decoded from UTF-8 ("PeluTV" and four CJK characters).
  EXPECT_EQ(PAGE_TITLE_DOWNLOAD.size(), 10);
  EXPECT_EQ(PAGE_TITLE_DOWNLOAD, QStringLiteral(u"PeluTV\u4e0b\u8f7d\u5217\u8868"));
  EXPECT_EQ(ADMIN_TOOLS_EXE, std::wstring(L"vexoAdminTools") + std::wstring(L"" VX_EXE_SUFFIX));
}

}  // namespace
