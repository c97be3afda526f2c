#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <random>
#include <string>

#include "framework/md5/MD5.h"
#include "support/LogCapture.h"

namespace {

std::string qtMd5(const std::string& data) {
  return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Md5).toHex().toStdString();
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

bool writeFile(const QString& path, const std::string& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  return f.write(data.data(), static_cast<qint64>(data.size())) == static_cast<qint64>(data.size());
}

}  // namespace

TEST(Md5Object, Rfc1321Suite) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : suite) {
    EXPECT_EQ(MD5(std::string(v.first)).toString(), v.second) << '"' << v.first << '"';
    MD5 bytes(v.first, std::char_traits<char>::length(v.first));
    EXPECT_EQ(bytes.toString(), v.second);
  }
  MD5 fresh;
  EXPECT_EQ(fresh.toString(), "d41d8cd98f00b204e9800998ecf8427e");
}

// Every length around the padding boundaries, fed whole and split at every point.
TEST(Md5Object, LengthsAndSplitFeeds) {
  const std::string data = randomBytes(200, 7);
  for (size_t len : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 200u}) {
    const std::string msg = data.substr(0, len);
    const std::string expected = qtMd5(msg);
    EXPECT_EQ(MD5(msg).toString(), expected) << len;
    for (size_t cut = 0; cut <= len; ++cut) {
      MD5 md5;
      md5.update(msg.data(), cut);
      md5.update(msg.substr(cut));
      ASSERT_EQ(md5.toString(), expected) << len << " split at " << cut;
    }
  }
}

// Taking a digest does not end the message: later feeds continue it.
TEST(Md5Object, DigestMidwayAndReset) {
  MD5 md5("abc");
  const std::string first = md5.toString();
  EXPECT_EQ(md5.toString(), first);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(md5.digest()), 16),
            QCryptographicHash::hash("abc", QCryptographicHash::Md5).toStdString());
  md5.update(std::string("def"));
  EXPECT_EQ(md5.toString(), qtMd5("abcdef"));

  // A pending block past the 56-byte mark must survive a digest taken in between.
  const std::string data = randomBytes(70, 3);
  MD5 split;
  split.update(data.data(), 60);
  EXPECT_EQ(split.toString(), qtMd5(data.substr(0, 60)));
  split.update(data.data() + 60, 10);
  EXPECT_EQ(split.toString(), qtMd5(data));

  split.reset();
  EXPECT_EQ(split.toString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Object, FileStream) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string data = randomBytes(5000, 11);
  const QString path = dir.filePath("stream.bin");
  ASSERT_TRUE(writeFile(path, data));

  std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
  MD5 md5(in);
  EXPECT_EQ(md5.toString(), qtMd5(data));
  EXPECT_FALSE(in.is_open());

  // A stream that failed to open adds nothing.
  std::ifstream missing(QFile::encodeName(dir.filePath("missing")).toStdString(), std::ios::binary);
  MD5 none("abc");
  none.update(missing);
  EXPECT_EQ(none.toString(), qtMd5("abc"));
}

class CalcFileMd5Test : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    ASSERT_TRUE(m_files.isValid());
  }
  QTemporaryDir m_files;
};

TEST_F(CalcFileMd5Test, WholeFileInBlocks) {
  const size_t mib4 = 0x400000;
  for (size_t size : {size_t(0), size_t(1000), mib4, mib4 + 123, 2 * mib4 + 1}) {
    const std::string data = randomBytes(size, static_cast<unsigned>(size));
    const QString path = m_files.filePath(QString("f%1.bin").arg(size));
    ASSERT_TRUE(writeFile(path, data));
    EXPECT_EQ(MD5::calcFileMd5(path).toStdString(), qtMd5(data)) << size;
  }
  EXPECT_TRUE(logText().isEmpty());
}

TEST_F(CalcFileMd5Test, MissingFileAndReadErrorGiveEmpty) {
  EXPECT_TRUE(MD5::calcFileMd5(m_files.filePath("nothing.bin")).isEmpty());
  QByteArray log = logText();
  EXPECT_EQ(log.count("[error] [MD5::calcFileMd5:"), 1);
  EXPECT_TRUE(log.contains("Cannot open file for reading: ")) << log.toStdString();

  // Opens fine but fails on the first read (no mapping at address 0).
  QFile mem("/proc/self/mem");
  if (!mem.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no /proc/self/mem";
  mem.close();
  EXPECT_TRUE(MD5::calcFileMd5("/proc/self/mem").isEmpty());
  EXPECT_EQ(logText().count("[error] [MD5::calcFileMd5:"), 2);
}
