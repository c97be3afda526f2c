/*
 * Checks a key/value store kept as an XML file with one data element per key. A change is visible
 * to getValue at once, while the file is written later by a task on the worker threads; destroying
 * the store writes what is still pending. The tests therefore either poll the file or close the
 * store before reading it. Other tests open damaged files, which are copied aside under a .damaged
 * name before the store goes on with what it could recover, or with a fresh document. Log counts
 * show how often a load failed or a store refused a call.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/MThreadManager.h"
#include "FileBytes.h"
#include "TestStores.h"
#include "framework/storage/StorageBase.h"
#include "support/LogCapture.h"
#include "support/PoolBlocker.h"

namespace {

using storagetest::readAll;
using storagetest::TestStore;
using storagetest::writeAll;


class StorageBaseTest : public vxtest::LoggedTest {
 protected:
  // The folder is only named here. Tests that plant a file first make it with mkpath; otherwise
  // opening the store makes it.
  void SetUp() override {
    LoggedTest::SetUp();
    m_dir = root() + "/stores/dat";
    m_file = m_dir + "/global.dat";
  }
  // Polls because the save runs on another thread after setValue has returned. It compares the
  // whole file, so a state between two saves just keeps it waiting.
  bool fileBecomes(const QByteArray& expected) {
    return vxtest::waitUntil([&] { return readAll(m_file) == expected; }, 5000);
  }

  QString m_dir;
  QString m_file;
};

using vxtest::PoolBlocker;

}  // namespace

// A missing file counts as a failed load and is logged, but there is nothing to keep aside, so no
// .damaged copy appears. The empty root element is on disk as soon as the constructor returns.
TEST_F(StorageBaseTest, NewStoreWritesExactFile) {
  TestStore store(m_dir, "global.dat");
  EXPECT_EQ(readAll(m_file), QByteArray("<global />\r\n"));
  EXPECT_TRUE(logText().contains("[XmlStorage::_init:"));
  EXPECT_TRUE(logText().contains("xml load failed"));
  EXPECT_FALSE(QFile::exists(m_file + ".damaged"));

  EXPECT_EQ(store.getValue(QString("key_player_voice"), QString("30")), QString("30"));
  store.setValue(QString("key_player_voice"), QString("50"));
  store.setValue(std::string("list"), std::string("[]"));
  EXPECT_TRUE(fileBecomes(
      "<global>\r\n"
      "    <data key_player_voice=\"50\" />\r\n"
      "    <data list=\"[]\" />\r\n"
      "</global>\r\n"))
      << readAll(m_file).toStdString();

  // A known key changes in place; the order of elements stays.
  store.setValue(QString("key_player_voice"), QString("60"));
  // Both changes may end up in one save, so only the last value, 70, is waited for.
  store.setValue(QString("key_player_voice"), QString("70"));
  EXPECT_TRUE(fileBecomes(
      "<global>\r\n"
      "    <data key_player_voice=\"70\" />\r\n"
      "    <data list=\"[]\" />\r\n"
      "</global>\r\n"))
      << readAll(m_file).toStdString();
  EXPECT_EQ(store.getValue(std::string("key_player_voice"), std::string()), "70");
}

TEST_F(StorageBaseTest, AwkwardValuesRoundTrip) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"quotes", "say \"hi\" it's"},
      {"markup", "a & b < c > d &amp; e"},
      {"charref", "&#x41; &#65;"},
      {"chinese", "\xe4\xb8\xad\xe6\x96\x87\xe6\xa0\x87\xe9\xa2\x98"},
      {"lines", "one\ntwo\r\nthree\tfour"},
      {"spaces", "  padded  "},
      {"empty", ""},
      {"json", "[{\"name\":\"A & B\",\"url\":\"http://x/?a=1&b=2\"}]"},
  };
  {
    // The inner scope ends the store, and its destructor writes any pending save; the file can
    // then be read without polling.
    TestStore store(m_dir, "global.dat");
    for (const auto& v : values) store.setValue(v.first, v.second);
    // The default "x" tells a stored empty text from a missing key.
    for (const auto& v : values) EXPECT_EQ(store.getValue(v.first, std::string("x")), v.second) << v.first;
  }
  const QByteArray file = readAll(m_file);
  // The library's escaping, also of a text that looks like a character reference.
  EXPECT_TRUE(file.contains("<data quotes='say &quot;hi&quot; it&apos;s' />")) << file.toStdString();
  // The ampersand itself is escaped, so the text &#x41; comes back as typed and not as the letter
  // A.
  EXPECT_TRUE(file.contains("<data charref=\"&amp;#x41; &amp;#65;\" />")) << file.toStdString();
  // Line breaks and tabs are written as character references, since XML attribute normalisation
  // may turn raw ones into spaces.
  EXPECT_TRUE(file.contains("<data lines=\"one&#x0A;two&#x0D;&#x0A;three&#x09;four\" />")) << file.toStdString();

  TestStore reopened(m_dir, "global.dat");
  for (const auto& v : values) EXPECT_EQ(reopened.getValue(v.first, std::string("x")), v.second) << v.first;
  EXPECT_EQ(reopened.getValue(QString("chinese"), QString()), QString::fromUtf8("中文标题"));
}

// The file stops inside key_c's value, so that entry is lost and its read gives the default, while
// key_a and key_b before the cut survive.
TEST_F(StorageBaseTest, TruncatedFileKeepsEntriesBeforeDamage) {
  QDir().mkpath(m_dir);
  const QByteArray damaged =
      "<global>\r\n"
      "    <data key_a=\"1\" />\r\n"
      "    <data key_b=\"two\" />\r\n"
      "    <data key_c=\"thr";
  ASSERT_TRUE(writeAll(m_file, damaged));
  {
    TestStore store(m_dir, "global.dat");
    EXPECT_EQ(store.getValue(std::string("key_a"), std::string()), "1");
    EXPECT_EQ(store.getValue(std::string("key_b"), std::string()), "two");
    EXPECT_EQ(store.getValue(std::string("key_c"), std::string("none")), "none");
    // The copy holds the damaged bytes exactly and exists before any change is made to the store.
    EXPECT_EQ(readAll(m_file + ".damaged"), damaged);
    store.setValue(std::string("key_d"), std::string("4"));
  }
  EXPECT_TRUE(logText().contains("xml load failed"));
  TestStore again(m_dir, "global.dat");
  EXPECT_EQ(again.getValue(std::string("key_a"), std::string()), "1");
  EXPECT_EQ(again.getValue(std::string("key_d"), std::string()), "4");
  EXPECT_EQ(readAll(m_file + ".damaged"), damaged);
  // Closing the first store wrote a well-formed file, so the second opening adds no failure and
  // leaves the .damaged copy alone.
  EXPECT_EQ(logText().count("xml load failed"), 1);
}

// A link planted under the name of the damaged file's copy is replaced by the copy; the file it named is unchanged.
TEST_F(StorageBaseTest, DamagedCopyNeverWritesThroughALink) {
  QDir().mkpath(m_dir);
  // The cut inside key_b makes the load fail, which is what triggers the copy.
  const QByteArray damaged = "<global>\r\n    <data key_a=\"1\" />\r\n    <data key_b=\"tw";
  ASSERT_TRUE(writeAll(m_file, damaged));
  const QString outside = m_dir + "/../outside.txt";
  ASSERT_TRUE(writeAll(outside, "outside"));
  ASSERT_TRUE(QFile::link(QFileInfo(outside).absoluteFilePath(), m_file + ".damaged"));
  {
    TestStore store(m_dir, "global.dat");
    EXPECT_EQ(store.getValue(std::string("key_a"), std::string()), "1");
  }
  EXPECT_EQ(readAll(outside), QByteArray("outside"));
  EXPECT_FALSE(QFileInfo(m_file + ".damaged").isSymLink());
  EXPECT_EQ(readAll(m_file + ".damaged"), damaged);
}

// Files that would not read back once written: what the parser makes of some damage (an element without a
// name), or a file it accepts whose unquoted value ends in half a UTF-8 character. The file is kept aside and
// the store starts afresh, so a value written now is there at the next start.
TEST_F(StorageBaseTest, FileThatDoesNotReadBackGivesAFreshDocument) {
  const QByteArray files[] = {
      "\xEF\xBB\xBF<?x=l version=\"1<global><\xEF\xBB\xBF<?xd$ata a=\"1\"\x97`\x07",
      "\xEF\xBB\xBF<global><data a=lU;hg\xE2/></global>",
  };
  QDir().mkpath(m_dir);
  for (const QByteArray& content : files) {
    SCOPED_TRACE(content.toHex().constData());
    // Without this, the copy from the previous round could stand in for the one this round must
    // make.
    QFile::remove(m_file + ".damaged");
    ASSERT_TRUE(writeAll(m_file, content));
    // The log keeps growing across rounds, so each round compares with the count at its start.
    const int failures = logText().count("xml load failed");
    {
      TestStore store(m_dir, "global.dat");
      store.setValue(std::string("key_d"), std::string("4"));
    }
    EXPECT_EQ(readAll(m_file + ".damaged"), content);
    TestStore again(m_dir, "global.dat");
    EXPECT_EQ(again.getValue(std::string("key_d"), std::string()), "4");
    // One more failure in total: the first opening fails, and the reopening must load cleanly.
    EXPECT_EQ(logText().count("xml load failed"), failures + 1);
  }
}

// Saving after a change keeps what surrounds the entries: the byte order mark, the declaration and
// the comment stay, and only the value differs.
TEST_F(StorageBaseTest, ByteOrderMarkAndExistingNodesStay) {
  QDir().mkpath(m_dir);
  ASSERT_TRUE(writeAll(m_file,
                       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                       "<!-- settings -->\r\n"
                       "<global>\r\n    <data key_a=\"1\" />\r\n</global>\r\n"));
  TestStore store(m_dir, "global.dat");
  store.setValue(std::string("key_a"), std::string("2"));
  EXPECT_TRUE(fileBecomes(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
      "<!-- settings -->\r\n"
      "<global>\r\n    <data key_a=\"2\" />\r\n</global>\r\n"))
      << readAll(m_file).toStdString();
}

TEST_F(StorageBaseTest, PendingSaveIsWrittenOnDestruction) {
  auto store = std::make_unique<TestStore>(m_dir, "global.dat");
  {
    // With the workers held, the queued save cannot run, so the file is sure to be unchanged until
    // the store is destroyed.
    PoolBlocker blocker;
    for (int i = 0; i <= 100; ++i) store->setValue(std::string("key_count"), std::to_string(i));
    EXPECT_EQ(readAll(m_file), QByteArray("<global />\r\n"));  // the save is still queued
    // The destructor has to write on this thread, as no worker is free. Of the 101 values set, the
    // file gets the last, 100.
    store.reset();
    EXPECT_EQ(readAll(m_file), QByteArray("<global>\r\n    <data key_count=\"100\" />\r\n</global>\r\n"));
    // The save task queued for the store that is gone must not write again.
    QFile::remove(m_file);
    // Lets the leftover task run now that the file is gone; a write by it would bring the file
    // back.
    blocker.release();
  }
  // Once every worker is held again, each task queued before has finished.
  PoolBlocker drained;
  EXPECT_FALSE(QFile::exists(m_file));
}

// Four threads write 200 values to a key of their own, with reads in between. Writes of one thread
// must apply in order, so each key ends at 199.
TEST_F(StorageBaseTest, WritesKeepCallOrderAcrossThreads) {
  TestStore store(m_dir, "global.dat");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&store, t] {
      const std::string key = "key_t" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        store.setValue(key, std::to_string(i));
        store.getValue(key, std::string());
      }
    });
  }
  for (auto& w : writers) w.join();
  // Starts after the join, so key_seq is the last element whatever order the threads' keys were
  // added in.
  for (int i = 0; i < 200; ++i) store.setValue(std::string("key_seq"), std::to_string(i));
  const QByteArray expected =
      "<global>\r\n"
      "    <data key_t0=\"199\" />\r\n"
      "    <data key_t1=\"199\" />\r\n"
      "    <data key_t2=\"199\" />\r\n"
      "    <data key_t3=\"199\" />\r\n"
      "    <data key_seq=\"199\" />\r\n"
      "</global>\r\n";
  // Which thread adds its element first varies from run to run; sorting the lines makes the
  // comparison independent of that.
  auto sorted = [](QByteArray text) {
    QList<QByteArray> lines = text.split('\n');
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_TRUE(vxtest::waitUntil([&] { return sorted(readAll(m_file)) == sorted(expected); }))
      << readAll(m_file).toStdString();
  // Sorting hides the position of elements, so the place of key_seq at the end is checked
  // separately.
  EXPECT_TRUE(readAll(m_file).endsWith("    <data key_seq=\"199\" />\r\n</global>\r\n"));
}

// Two layers refuse here. Without a folder StorageBase itself answers; with a folder that cannot
// be made, the call gets as far as XmlStorage. Both return empty text instead of the caller's
// default.
TEST_F(StorageBaseTest, UnusableStoresAnswerEmpty) {
  // No folder: reads give the empty text even with a default, writes are dropped.
  TestStore none("", "global.dat");
  EXPECT_EQ(none.getValue(QString("key_a"), QString("default")), QString());
  none.setValue(QString("key_a"), QString("v"));
  EXPECT_TRUE(logText().contains("[StorageBase::getValue:"));
  EXPECT_TRUE(logText().contains("[StorageBase::setValue:"));
  // One line for the read and one for the write.
  EXPECT_EQ(logText().count("LumaroAppStorage is not init, can't be used!"), 2);

  // A folder that cannot be made (its parent is a file): the file is never there.
  ASSERT_TRUE(writeAll(root() + "/blocker", "x"));
  TestStore broken(root() + "/blocker/dat", "global.dat");
  EXPECT_EQ(broken.getValue(std::string("key_a"), std::string("default")), "");
  broken.setValue(std::string("key_a"), std::string("v"));
  EXPECT_TRUE(logText().contains("[XmlStorage::getValue:"));
  EXPECT_TRUE(logText().contains("[XmlStorage::_setValue:"));
  EXPECT_EQ(logText().count("has not inited, can't be excute!"), 2);
}

// A key becomes an attribute name, so one that is no valid XML name would leave a file that cannot
// be parsed. Such a write is dropped, and unlike in an unusable store, the read gives the default.
TEST_F(StorageBaseTest, BadKeyIsRefusedAndFileStaysReadable) {
  {
    TestStore store(m_dir, "global.dat");
    store.setValue(std::string("key_ok"), std::string("1"));
    for (const char* bad : {"", "two words", "1abc", "a&b", "a\"b"}) {
      store.setValue(std::string(bad), std::string("x"));
      EXPECT_EQ(store.getValue(std::string(bad), std::string("none")), "none") << bad;
    }
  }
  TestStore reopened(m_dir, "global.dat");
  EXPECT_EQ(reopened.getValue(std::string("key_ok"), std::string()), "1");
  // No copy was put aside, so the reopening found nothing wrong with the file.
  EXPECT_FALSE(QFile::exists(m_file + ".damaged"));
}

TEST_F(StorageBaseTest, CopiesShareOneDocument) {
  auto original = std::make_unique<TestStore>(m_dir, "global.dat");
  original->setValue(std::string("key_a"), std::string("1"));
  TestStore copy(*original);
  // Starts without a usable store and takes over the original's document by assignment.
  TestStore assigned("", "x.dat");
  assigned = *original;
  original.reset();
  copy.setValue(std::string("key_a"), std::string("2"));
  // Read without waiting for the save: the change made through the other copy is seen in memory,
  // and the shared document outlives the original.
  EXPECT_EQ(assigned.getValue(std::string("key_a"), std::string()), "2");
  EXPECT_TRUE(fileBecomes("<global>\r\n    <data key_a=\"2\" />\r\n</global>\r\n"));
}
