// A store file nested far too deep (a damaged file) is handled as damaged: kept aside, defaults used, a log line;
// it never crashes the start, and the time and memory it takes grow with its size alone. Documents of ordinary
// depth, and markup that holds no elements (comments, CDATA, quoted values), still read.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <string>

#include "FileBytes.h"
#include "TestStores.h"
#include "framework/storage/KTinyXml.h"
#include "framework/storage/StorageBase.h"
#include "support/LogCapture.h"

namespace {

using storagetest::readAll;
using storagetest::writeAll;
using Store = storagetest::TestStore;


QByteArray nested(int depth, const QByteArray& inner = QByteArray()) {
  QByteArray text = "<global>";
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += inner;
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text + "</global>";
}

class DeepStoreTest : public vxtest::LoggedTest {};

TEST_F(DeepStoreTest, TooDeepFileIsKeptAsideAndDefaultsUsed) {
  const QString dir = root() + "/dat";
  for (int depth : {200000, 20000, 300}) {
    SCOPED_TRACE(depth);
    const QByteArray damaged = nested(depth);
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(writeAll(dir + "/global.dat", damaged));
    QFile::remove(dir + "/global.dat.damaged");
    {
      Store store(dir, "global.dat");
      EXPECT_EQ(store.getValue(std::string("volume"), std::string("30")), "30");
      store.setValue(std::string("volume"), std::string("55"));
    }
    EXPECT_EQ(readAll(dir + "/global.dat.damaged"), damaged);
    EXPECT_LT(readAll(dir + "/global.dat").size(), 200) << "a fresh store, not the damaged tree";
    EXPECT_TRUE(logText().contains("damaged file kept as")) << logText().toStdString();
    Store reopened(dir, "global.dat");
    EXPECT_EQ(reopened.getValue(std::string("volume"), std::string()), "55");
  }
}

TEST(DeepXml, DepthBoundKeepsOrdinaryDocuments) {
  struct Case {
    const char* name;
    QByteArray text;
    bool loads;
  };
  const Case cases[] = {
      {"ordinary depth", nested(100, "<b x=\"1\" />"), true},
      {"at the bound", nested(255), true},
      {"past the bound", nested(256), false},
      {"tags inside comments, CDATA and quoted values", "<global>" + QByteArray("<!--<a><a>-->").repeated(400) +
                                                            QByteArray("<![CDATA[<a>]]>").repeated(400) +
                                                            QByteArray("<b v=\"<a>\" />").repeated(400) + "</global>",
       true},
      {"siblings, not nesting", "<global>" + QByteArray("<a><b /></a>").repeated(5000) + "</global>", true},
      {"unclosed deep tags", "<global>" + QByteArray("<a>").repeated(300000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KTinyXml doc;
    EXPECT_EQ(doc.Parse(c.text.constData()), c.loads ? 1 : 0);
  }
}

}  // namespace
