#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "framework/storage/KTinyXml.h"
#include "vxplatform/process_life.h"

namespace {

using storagetest::readAll;
using storagetest::writeAll;

std::string xml(KTinyXml& doc) { return doc.ToXml().GetString(); }

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

}  // namespace

// The packaging tool's edit: load, open without creation, write one attribute, save in place.
TEST(KTinyXml, EditsOneAttributeOfPacketFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("packet.xml");
  const QByteArray original =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<!-- installer resources -->\n"
      "<packet name=\"vexo\">\n"
      "    <app ver=\"1.0.0\" exe=\"PeluTV\" />\n"
      "    <pid value=\"12\" />\n"
      "    <files>\n"
      "        <file src=\"a &amp; b.dll\" />\n"
      "        <note>some text</note>\n"
      "    </files>\n"
      "</packet>\n";
  ASSERT_TRUE(writeAll(path, original));

  KTinyXml doc;
  ASSERT_EQ(doc.LoadFile(path.toStdWString().c_str()), 1);
  ASSERT_EQ(doc.Open("packet\\app", 0), 1);
  EXPECT_STREQ(doc.GetElement()->Value(), "app");
  EXPECT_EQ(doc.Write("ver", L"2.0.1 版"), 1);
  EXPECT_EQ(doc.SaveFile(path.toUtf8().constData()), 1);

  QByteArray expected = original;
  expected.replace("ver=\"1.0.0\"", "ver=\"2.0.1 \xe7\x89\x88\"");
  EXPECT_EQ(readAll(path), expected);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"packet.xml"});

  // A missing element is not made without the create flag.
  KTinyXml again;
  ASSERT_EQ(again.LoadFile(path.toUtf8().constData()), 1);
  EXPECT_EQ(again.Open("packet/version", 0), 0);
  EXPECT_EQ(again.GetElement(), nullptr);
  EXPECT_EQ(xml(again), xml(doc));
  ASSERT_EQ(again.Open("packet/app/", 0), 1);
  CStringW ver;
  again.Read("ver", ver);
  EXPECT_EQ(std::wstring(ver.GetString()), L"2.0.1 版");
}

TEST(KTinyXml, OpenCreatesChainWithDeclaration) {
  KTinyXml doc;
  ASSERT_EQ(doc.Open("a/b/c", 1), 1);
  EXPECT_STREQ(doc.GetElement()->Value(), "c");
  EXPECT_EQ(xml(doc), std::string(kDeclaration) + "<a>\n    <b>\n        <c />\n    </b>\n</a>\n");

  // Existing elements are reused; the rest of the chain is made below them.
  ASSERT_EQ(doc.Open("a/b/d/e", 1), 1);
  EXPECT_STREQ(doc.GetElement()->Value(), "e");
  EXPECT_EQ(xml(doc), std::string(kDeclaration) +
                          "<a>\n    <b>\n        <c />\n        <d>\n            <e />\n        </d>\n    </b>\n</a>\n");

  // Another top element is never made by Open.
  const std::string before = xml(doc);
  EXPECT_EQ(doc.Open("x/b", 1), 0);
  EXPECT_EQ(doc.GetElement(), nullptr);
  EXPECT_EQ(xml(doc), before);
}

TEST(KTinyXml, MalformedPathsAddressNothing) {
  for (const char* path : {"a//b", "/a", "a/\\b", "\\a", "a\\\\b", "//"}) {
    for (int create : {0, 1}) {
      KTinyXml doc;
      ASSERT_EQ(doc.Parse("<a><b /></a>"), 1);
      const std::string before = xml(doc);
      EXPECT_EQ(doc.Open(path, create), 0) << path << " create " << create;
      EXPECT_EQ(doc.GetElement(), nullptr);
      EXPECT_EQ(xml(doc), before) << path;
      KTinyXml empty;
      EXPECT_EQ(empty.Open(path, create), 0) << path;
      EXPECT_EQ(xml(empty), "") << path;
    }
  }
  KPathParser<char> parts("packet\\app/");
  ASSERT_FALSE(parts.IsMalformed());
  ASSERT_EQ(parts.GetCount(), 2);
  EXPECT_STREQ(parts.GetAt(0), "packet");
  EXPECT_STREQ(parts.GetAt(1), "app");
}

TEST(KTinyXml, PositionMovesAndEdits) {
  KTinyXml doc;
  EXPECT_EQ(doc.Open("", 0), 0);
  EXPECT_EQ(doc.AddChild("x", 1), 0);

  ASSERT_EQ(doc.Parse("<list><item id=\"1\" /><other /><item id=\"2\" /></list>"), 1);
  ASSERT_EQ(doc.Open(nullptr, 0), 1);
  EXPECT_STREQ(doc.GetElement()->Value(), "list");
  ASSERT_EQ(doc.FirstChild("item"), 1);
  ASSERT_EQ(doc.NextSibling("item"), 1);
  int id = 0;
  EXPECT_EQ(doc.Read("id", id), 1);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(doc.NextSibling(nullptr), 0);  // position stays on the last item
  EXPECT_EQ(doc.Read("id", id), 1);

  // An empty sibling name copies the current element's name; it goes to the end.
  ASSERT_EQ(doc.FirstChild(nullptr), 0);  // item has no children
  doc.Open("list/item", 0);
  ASSERT_EQ(doc.AddSibling("", 1), 1);
  EXPECT_EQ(doc.Write("id", 3), 1);
  EXPECT_EQ(doc.WriteText("a<b", 0), 1);
  EXPECT_EQ(doc.WriteText(L"星", 1), 1);
  EXPECT_EQ(xml(doc),
            "<list>\n    <item id=\"1\" />\n    <other />\n    <item id=\"2\" />\n"
            "    <item id=\"3\">\n        a&lt;b\n        <![CDATA[\xe6\x98\x9f]]>\n    </item>\n</list>\n");
  CStringA text;
  doc.ReadText(text);
  EXPECT_STREQ(text.GetString(), "a<b");

  // Reads that miss leave the int alone and empty the text.
  int untouched = 7;
  EXPECT_EQ(doc.Read("missing", untouched), 0);
  EXPECT_EQ(untouched, 7);
  doc.Write("word", "abc");
  EXPECT_EQ(doc.Read("word", untouched), 0);
  EXPECT_EQ(untouched, 7);
  CStringA value("old");
  doc.Read("missing", value);
  EXPECT_TRUE(value.IsEmpty());

  // Deleting the top element leaves the document as the position.
  ASSERT_EQ(doc.Open("list", 0), 1);
  ASSERT_EQ(doc.DeleteCurrentElement(), 1);
  EXPECT_EQ(doc.GetElement(), nullptr);
  EXPECT_EQ(doc.ParentElement(), 0);
  EXPECT_EQ(doc.Write("x", "y"), 0);
  EXPECT_EQ(doc.AddChild("root", 1), 1);
  EXPECT_EQ(xml(doc), "<root />\n");
  ASSERT_EQ(doc.ParentElement(), 1);  // the document again
  EXPECT_EQ(doc.NextSibling(nullptr), 0);
  // From the document a sub-path names a top-level element; a missing one is added.
  EXPECT_EQ(doc.OpenSubPath("extra/leaf", 1), 1);
  EXPECT_EQ(xml(doc), "<root />\n<extra>\n    <leaf />\n</extra>\n");
  EXPECT_EQ(doc.OpenSubPath("", 1), 0);
  EXPECT_STREQ(doc.GetElement()->Value(), "leaf");

  // A copy is deep and starts without a position.
  KTinyXml copy(doc);
  EXPECT_EQ(copy.GetElement(), nullptr);
  EXPECT_EQ(xml(copy), xml(doc));
  ASSERT_EQ(copy.Open("root", 0), 1);
  copy.Write("only", "copy");
  EXPECT_NE(xml(copy), xml(doc));
}

TEST(KTinyXml, WidePathLoadLimits) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  KTinyXml doc;
  const QString empty = dir.filePath("empty.xml");
  ASSERT_TRUE(writeAll(empty, QByteArray()));
  EXPECT_EQ(doc.LoadFile(empty.toStdWString().c_str()), 0);
  EXPECT_EQ(doc.LoadFile(dir.filePath("missing.xml").toStdWString().c_str()), 0);

  const int limit = 0x200000;
  auto sized = [](int size) {
    QByteArray head = "<r a=\"", tail = "\" />";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
  };
  const QString atLimit = dir.filePath("limit.xml"), over = dir.filePath("over.xml");
  ASSERT_TRUE(writeAll(atLimit, sized(limit)));
  ASSERT_TRUE(writeAll(over, sized(limit + 1)));
  EXPECT_EQ(doc.LoadFile(atLimit.toStdWString().c_str()), 1);
  ASSERT_EQ(doc.Open("r", 0), 1);
  CStringA a;
  doc.Read("a", a);
  EXPECT_EQ(a.GetLength(), limit - 10);
  EXPECT_EQ(doc.LoadFile(over.toStdWString().c_str()), 0);
  EXPECT_EQ(doc.GetElement(), nullptr);
  EXPECT_EQ(xml(doc), "");

  // Content ends at the first zero byte.
  const QString zero = dir.filePath("zero.xml");
  ASSERT_TRUE(writeAll(zero, QByteArray("<z />\0garbage<", 14)));
  EXPECT_EQ(doc.LoadFile(zero.toStdWString().c_str()), 1);
  EXPECT_EQ(xml(doc), "<z />\n");
}

TEST(KTinyXml, ConvertersUseBuiltInBufferUpTo128Units) {
  const std::wstring c42(42, L'中'), c43(43, L'中');
  KUTF16ToUTF8Ex<128> fits(c42.c_str());
  EXPECT_EQ(fits.m_nLength, 127);
  EXPECT_EQ(fits.m_psz, fits.m_szBuffer);
  KUTF16ToUTF8Ex<128> big(c43.c_str());
  EXPECT_EQ(big.m_nLength, 130);
  EXPECT_NE(big.m_psz, big.m_szBuffer);
  KUTF8ToUTF16Ex<128> back(big.m_psz);
  EXPECT_EQ(std::wstring(back.m_psz), c43);
  EXPECT_EQ(back.m_psz, back.m_szBuffer);
  const std::string ascii(128, 'q');
  KUTF8ToUTF16Ex<128> wide(ascii.c_str());
  EXPECT_EQ(wide.m_nLength, 129);
  EXPECT_NE(wide.m_psz, wide.m_szBuffer);
  KUTF16ToUTF8Ex<128> none(nullptr);
  EXPECT_EQ(none.m_psz, nullptr);
}

// The save writes a new temporary beside the file and renames it over the file. Whatever an attacker planted under
// the temporary names (a link to a file elsewhere, a hard link to one) is replaced, never written through.
TEST(KTinyXml, SaveNeverWritesThroughWhatHoldsTheTemporaryName) {
  struct Case {
    const char* name;
    bool symbolic;
  };
  for (const Case& c : {Case{"symbolic link", true}, Case{"hard link", false}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString outside = dir.filePath("outside.txt");
    ASSERT_TRUE(writeAll(outside, "outside"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("work"));
    const QString path = dir.filePath("work/doc.xml");
    // The counter behind the temporary names is shared by every save of this process: cover the next ones.
    const QByteArray target = QFile::encodeName(outside);
    struct stat outsideFile {};
    ASSERT_EQ(::stat(target.constData(), &outsideFile), 0);
    const std::string taken = vxplatform::partialFileName(QFile::encodeName(path).toStdString());
    const int next = std::stoi(taken.substr(taken.rfind('.') + 1)) + 1;
    std::vector<QByteArray> planted;
    for (int n = next; n < next + 512; ++n) {
      planted.push_back(QFile::encodeName(path) + ".~" + QByteArray::number(::getpid()) + "." + QByteArray::number(n));
      ASSERT_EQ(c.symbolic ? ::symlink(target.constData(), planted.back().constData())
                           : ::link(target.constData(), planted.back().constData()),
                0);
    }

    KTinyXml doc;
    ASSERT_EQ(doc.Open("root/item", 1), 1);
    EXPECT_EQ(doc.Write("v", L"1"), 1);
    ASSERT_EQ(doc.SaveFile(path.toUtf8().constData()), 1);

    EXPECT_EQ(readAll(outside), QByteArray("outside"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // The save met one of the planted links and took its name away; every other one still leads outside.
    int met = 0;
    for (const QByteArray& name : planted) {
      struct stat link {};
      if (::lstat(name.constData(), &link) != 0) {
        ++met;
        continue;
      }
      if (c.symbolic) {
        EXPECT_EQ(QFile::symLinkTarget(QFile::decodeName(name)), QFileInfo(outside).absoluteFilePath())
            << name.constData();
      } else {
        EXPECT_EQ(link.st_ino, outsideFile.st_ino) << name.constData();
      }
    }
    EXPECT_EQ(met, 1);
    KTinyXml saved;
    ASSERT_EQ(saved.LoadFile(path.toUtf8().constData()), 1);
    EXPECT_EQ(xml(saved), xml(doc));
  }
}
