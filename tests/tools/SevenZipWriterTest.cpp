// The 7z writer: which folders and coders it chooses, its settings, and what other readers (7zz,
// py7zr, libarchive through our own extraction) make of its archives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "7zip/Archive/7z/7zHandler.h"
#include "7zip/Common/FileStreams.h"
#include "7zip/SystemPlugin.h"
#include "I7zCompress.h"
#include "I7zExtract.h"
#include "SevenZipFixture.h"
#include "win/oleauto.h"

namespace {

using vxtest::ArchiveItem;
using vxtest::ItemsCallback;
using vxtest::MemoryOutStream;
using vxtest::SevenZipTest;
using vxtest::StreamFault;

struct Setting {
  const wchar_t* name;
  PROPVARIANT value;
};

Setting number(const wchar_t* name, ULONG n) {
  Setting s{name, {}};
  PropVariantInit(&s.value);
  s.value.vt = VT_UI4;
  s.value.ulVal = n;
  return s;
}

Setting text(const wchar_t* name, const wchar_t* value) {
  Setting s{name, {}};
  PropVariantInit(&s.value);
  s.value.vt = VT_BSTR;
  s.value.bstrVal = SysAllocString(value);
  return s;
}

HRESULT applySettings(IOutArchive* archive, std::vector<Setting> settings) {
  CMyComPtr<ISetProperties> face;
  if (archive->QueryInterface(IID_ISetProperties, reinterpret_cast<void**>(&face)) != S_OK) return E_NOINTERFACE;
  std::vector<const wchar_t*> names;
  std::vector<PROPVARIANT> values;
  for (const Setting& s : settings) {
    names.push_back(s.name);
    values.push_back(s.value);
  }
  const HRESULT hr = face->SetProperties(names.data(), values.data(), static_cast<UInt32>(values.size()));
  for (PROPVARIANT& v : values) PropVariantClear(&v);
  return hr;
}

// Writes the archive of the answers' count items with the settings into out; the handler's result.
HRESULT writeArchive(IArchiveUpdateCallback* answers, UInt32 count, std::vector<Setting> settings,
                     ISequentialOutStream* out) {
  CMyComPtr<IOutArchive> archive(new NArchive::N7z::CHandler());
  const HRESULT hr = applySettings(archive, std::move(settings));
  return hr == S_OK ? archive->UpdateItems(out, count, answers) : hr;
}

// The archive of the items with the settings; empty when writing failed (*result says how).
QByteArray writeItems(const std::vector<ArchiveItem>& items, std::vector<Setting> settings, HRESULT* result = nullptr,
                      int faultyItem = -1, StreamFault fault = StreamFault::None) {
  auto* out = new MemoryOutStream();
  CMyComPtr<ISequentialOutStream> outStream(out);
  auto* answers = new ItemsCallback(items);
  answers->faultyItem = faultyItem;
  answers->fault = fault;
  CMyComPtr<IArchiveUpdateCallback> callback(answers);
  const HRESULT hr = writeArchive(callback, static_cast<UInt32>(items.size()), std::move(settings), outStream);
  if (result) *result = hr;
  return hr == S_OK ? out->bytes : QByteArray();
}

// Writes a file, as the packaging tool does, and counts what is written where any thread can read the count.
class CountedFileStream : public COutFileStream {
 public:
  HRESULT STDMETHODCALLTYPE Write(const void* data, UInt32 size, UInt32* processed) override {
    UInt32 n = 0;
    const HRESULT hr = COutFileStream::Write(data, size, &n);
    if (processed) *processed = n;
    written += n;
    return hr;
  }
  std::atomic<qint64> written{0};
};

// Answers as ItemsCallback; the data of one item comes from a stream that notes how far it was read ahead of the
// archive's output: the most bytes it gave while the output did not grow.
class ReadAheadCallback : public ItemsCallback {
 public:
  ReadAheadCallback(const std::vector<ArchiveItem>& items, UInt32 watched, const CountedFileStream& out)
      : ItemsCallback(items), m_data(items[watched].data), m_watched(watched), m_out(out) {}
  HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialInStream** stream) override {
    if (index != m_watched) return ItemsCallback::GetStream(index, stream);
    auto* in = new Watched(m_data, *this);
    in->AddRef();
    *stream = in;
    return S_OK;
  }
  qint64 given = 0;      // bytes the watched stream gave
  qint64 mostAhead = 0;  // the most of them given while the output stood still

 private:
  class Watched : public vxtest::MemoryInStream {
   public:
    Watched(const QByteArray& data, ReadAheadCallback& owner) : MemoryInStream(data), m_owner(owner) {}
    HRESULT STDMETHODCALLTYPE Read(void* data, UInt32 size, UInt32* processed) override {
      UInt32 n = 0;
      const HRESULT hr = MemoryInStream::Read(data, size, &n);
      if (processed) *processed = n;
      m_owner.note(n);
      return hr;
    }

   private:
    ReadAheadCallback& m_owner;
  };

  void note(UInt32 n) {
    if (m_out.written != m_outSize) {
      m_outSize = m_out.written;
      m_givenAtGrowth = given;
    }
    given += n;
    mostAhead = std::max(mostAhead, given - m_givenAtGrowth);
  }

  QByteArray m_data;
  UInt32 m_watched;
  const CountedFileStream& m_out;
  qint64 m_outSize = -1;
  qint64 m_givenAtGrowth = 0;
};

QByteArray textOf(int bytes, quint32 seed) {
  static const char* const words[] = {"alpha", "beta", "gamma", "delta", "update", "player", "the", "of", "42", "\n"};
  QRandomGenerator random(seed);
  QByteArray out;
  while (out.size() < bytes) {
    out += words[random.bounded(10)];
    out += ' ';
  }
  out.truncate(bytes);
  return out;
}

// A PE image of the given machine: headers, then code full of calls.
QByteArray peImage(quint16 machine, int bytes) {
  QByteArray out(bytes, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  out[0x3C] = static_cast<char>(0x80);
  std::memcpy(out.data() + 0x80, "PE\0\0", 4);
  out[0x84] = static_cast<char>(machine & 0xFF);
  out[0x85] = static_cast<char>(machine >> 8);
  const QByteArray code("\x55\x48\x89\xE5\xE8\x10\x20\x00\x00\x48\x8B\x45\xF8\xE8\xF0\xFF\xFF\xFF\xC3", 19);
  for (int at = 0x400; at + code.size() <= bytes; at += code.size()) {
    std::memcpy(out.data() + at, code.constData(), static_cast<size_t>(code.size()));
    out[at + 5] = static_cast<char>(at >> 4);
  }
  return out;
}

// The paths of a tree and the sizes of their contents, to show where two trees differ.
std::string names(const QMap<QString, QByteArray>& tree) {
  std::string out;
  for (auto it = tree.begin(); it != tree.end(); ++it)
    out += it.key().toStdString() + " (" + std::to_string(it.value().size()) + ") ";
  return out;
}

// Which writer packs: 7-Zip's own from the system's plug-in, or the built-in one.
enum class Writer { Plugin, BuiltIn };

// The built-in writer unless a test asks for the plug-in's.
class SevenZipWriterTest : public SevenZipTest {
 protected:
  void SetUp() override {
    SevenZipTest::SetUp();
    m_previousSwitch = qgetenv("VX_7Z_PLUGIN");
    use(Writer::BuiltIn);
  }
  void TearDown() override {
    if (m_previousSwitch.isNull()) {
      qunsetenv("VX_7Z_PLUGIN");
    } else {
      qputenv("VX_7Z_PLUGIN", m_previousSwitch);
    }
    SevenZipTest::TearDown();
  }

  // Handlers made from now on work through that writer (and its reader).
  static void use(Writer writer) {
    if (writer == Writer::BuiltIn) {
      qputenv("VX_7Z_PLUGIN", "off");
    } else {
      qunsetenv("VX_7Z_PLUGIN");
      ASSERT_TRUE(sevenzip::pluginInUse()) << "p7zip-full is one of the packages scripts/setup installs";
    }
  }

  // Writes the machine's own shared libraries (found by their header, so named without a hint)
  // and a PE image below dir.
  void writeProgramTree(const QString& dir) {
    const char* const libraries[] = {"libstdc++.so.6", "libarchive.so.13", "liblzma.so.5"};
    int n = 0;
    for (const char* name : libraries) {
      const QString path = QFileInfo(QString("/usr/lib/x86_64-linux-gnu/") + name).canonicalFilePath();
      ASSERT_FALSE(path.isEmpty()) << name;
      write(dir + "/lib/part" + QString::number(n++), read(path));
    }
    write(dir + "/bin/tool.exe", peImage(0x8664, 300000));
    write(dir + "/bin/old32", peImage(0x14C, 120000));
  }

  // Two trees as the packaging tool packs them: program files alone, and program files with data, an empty
  // file below an otherwise empty folder and a library named as one; their paths, programs first.
  QStringList writePackagingTrees() {
    const QString programs = folder("programs");
    writeProgramTree(programs);
    const QString mixed = folder("mixed");
    writeProgramTree(mixed);
    writeSampleTree(mixed);
    write(mixed + "/empty/again.txt", QByteArray());
    const QByteArray library = read(QFileInfo("/usr/lib/x86_64-linux-gnu/liblzma.so.5").canonicalFilePath());
    write(programs + "/lib/liblzma.so", library);
    write(mixed + "/lib/liblzma.so", library);
    return {programs, mixed};
  }

  // Each item's coders as 7zz lists them: item path -> Method.
  QMap<QString, QString> methods(const QString& archive) {
    QByteArray listing;
    EXPECT_EQ(run7zz({"l", "-ba", "-slt", archive}, &listing), 0) << listing.toStdString();
    QMap<QString, QString> out;
    QString path;
    for (const QString& line : QString::fromUtf8(listing).split('\n')) {
      if (line.startsWith("Path = ")) path = line.mid(7);
      if (line.startsWith("Method = ")) out[path] = line.mid(9);
    }
    return out;
  }

  int blocks(const QString& archive) {
    QByteArray listing;
    EXPECT_EQ(run7zz({"l", "-slt", archive}, &listing), 0);
    const QRegularExpressionMatch m = QRegularExpression("\nBlocks = (\\d+)\n").match(QString::fromUtf8(listing));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  }

  // Every reader gives back the tree: 7zz t and x, py7zr, and our own extraction.
  void expectEveryReaderGives(const QString& archive, const QMap<QString, QByteArray>& expected,
                              bool withPy7zr = true) {
    QByteArray output;
    EXPECT_EQ(run7zz({"t", archive}, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("Everything is Ok")) << output.toStdString();

    const QString byPeer = root() + "/by-7zz";
    QDir(byPeer).removeRecursively();
    ASSERT_EQ(run7zz({"x", "-o" + byPeer, archive}, &output), 0) << output.toStdString();
    EXPECT_TRUE(tree(byPeer) == expected) << "7zz x: " << names(tree(byPeer));

    if (withPy7zr) expectPy7zrGives(archive, expected);

    const QString byUs = root() + "/by-us";
    QDir(byUs).removeRecursively();
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    I7zExtract* extract = Create7zExtract();
    EXPECT_EQ(extract->ExtractToFolder(bytes.constData(), bytes.size(), w(byUs).c_str()), S_OK);
    extract->Destroy();
    EXPECT_TRUE(tree(byUs) == expected) << "our extraction: " << names(tree(byUs));
  }

  void expectPy7zrGives(const QString& archive, const QMap<QString, QByteArray>& expected) {
    const QString byPython = root() + "/by-py7zr";
    QDir(byPython).removeRecursively();
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    // Checked and extracted through two openings: py7zr does not extract after a check.
    python.start("/usr/bin/python3", {"-c",
                                      "import py7zr, sys\n"
                                      "with py7zr.SevenZipFile(sys.argv[1]) as a:\n"
                                      "  bad = a.testzip()\n"
                                      "  if bad: sys.exit('bad: ' + bad)\n"
                                      "with py7zr.SevenZipFile(sys.argv[1]) as a:\n"
                                      "  a.extractall(sys.argv[2])\n",
                                      archive, byPython});
    ASSERT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();
    EXPECT_TRUE(tree(byPython) == expected) << "py7zr: " << names(tree(byPython));
  }

  // Packs dir with the packaging tool's compressor (its seven settings).
  QString pack(const QString& dir) {
    const QString archive = root() + "/" + QFileInfo(dir).fileName() + ".7z";
    I7zCompress* compress = Create7zCompress();
    compress->SetRoot(w(dir).c_str());
    EXPECT_EQ(compress->AddFolder(w(dir).c_str()), S_OK);
    EXPECT_EQ(compress->Compress(w(archive).c_str()), S_OK);
    compress->Release();
    return archive;
  }

 private:
  QByteArray m_previousSwitch;
};

class BothWritersTest : public SevenZipWriterTest, public ::testing::WithParamInterface<Writer> {
 protected:
  void SetUp() override {
    SevenZipWriterTest::SetUp();
    use(GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(SevenZip, BothWritersTest, ::testing::Values(Writer::Plugin, Writer::BuiltIn),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return info.param == Writer::Plugin ? "Plugin" : "BuiltIn";
                         });

// Program code (known by its header) goes through the x86 filter in folders of its own; data
// that does not compress is stored; the rest is LZMA alone. Every reader agrees on the bytes.
TEST_F(SevenZipWriterTest, ProgramAndMixedTreesReadBackByteForByteEverywhere) {
  const QStringList trees = writePackagingTrees();
  write(trees[1] + "/lib/not-a-program.dll", textOf(50000, 3));
  write(trees[1] + "/lib/arm.exe", peImage(0x1C0, 70000));

  for (const QString& dir : trees) {
    SCOPED_TRACE(dir.toStdString());
    const QString archive = pack(dir);
    const QMap<QString, QString> listed = methods(archive);
    for (const char* path : {"lib/part0", "lib/part1", "lib/part2", "bin/tool.exe", "bin/old32"}) {
      EXPECT_TRUE(listed.value(path).contains(QRegularExpression("^BCJ LZMA:\\d+[km]?$")))
          << path << ": " << listed.value(path).toStdString();
    }
    if (dir == trees[1]) {
      for (const char* path : {"lib/not-a-program.dll", "lib/arm.exe", "res/text.log", "readme.txt"}) {
        EXPECT_TRUE(listed.value(path).contains(QRegularExpression("^LZMA:\\d+[km]?$")))
            << path << ": " << listed.value(path).toStdString();
      }
      EXPECT_EQ(listed.value("res/noise.bin"), "Copy");
      EXPECT_EQ(listed.value("empty.dat"), "");
    }
    expectEveryReaderGives(archive, tree(dir));
  }
}

// With threads a large tree is split into folders compressed side by side; with one it stays one
// solid folder. Both read back the same.
TEST_F(SevenZipWriterTest, ThreadsSplitALargeTreeIntoSeveralFolders) {
  std::vector<ArchiveItem> items;
  for (int i = 0; i < 24; ++i) items.push_back({L"t/file" + std::to_wstring(i) + L".txt", textOf(700000, i)});
  items.push_back({L"t/empty", QByteArray()});
  items.push_back({L"t/folder", QByteArray(), true});
  QMap<QString, QByteArray> expected;
  for (const ArchiveItem& item : items) {
    expected[QString::fromStdWString(item.name)] = item.isDir ? QByteArray("<dir>") : item.data;
  }
  expected["t"] = "<dir>";
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    HRESULT hr = E_FAIL;
    const QByteArray bytes = writeItems(items, {number(L"x", 1), text(L"0", L"LZMA"), number(L"mt", threads)}, &hr);
    ASSERT_EQ(hr, S_OK);
    const QString archive = root() + "/split.7z";
    write(archive, bytes);
    const int folders = blocks(archive);
    if (threads == 1) {
      EXPECT_EQ(folders, 1);
    } else {
      EXPECT_GE(folders, 3);
    }
    expectEveryReaderGives(archive, expected);
  }
}

// The solid block size bounds a folder's bytes; a larger file is a folder alone.
TEST_F(SevenZipWriterTest, SolidBlockSizeBoundsTheFolders) {
  std::vector<ArchiveItem> items;
  for (int i = 0; i < 5; ++i) items.push_back({L"f" + std::to_wstring(i), textOf(400000, i)});
  items.push_back({L"big", textOf(1500000, 9)});
  QMap<QString, QByteArray> expected;
  for (const ArchiveItem& item : items) expected[QString::fromStdWString(item.name)] = item.data;
  const std::pair<const wchar_t*, int> rows[] = {{L"1m", 4}, {L"18446744073709551615B", 1}, {L"on", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(QString::fromWCharArray(row.first).toStdString());
    const QString archive = root() + "/solid.7z";
    write(archive, writeItems(items, {number(L"x", 1), text(L"0", L"LZMA"), number(L"mt", 1), text(L"s", row.first)}));
    EXPECT_EQ(blocks(archive), row.second);
    expectEveryReaderGives(archive, expected);
  }
}

// The settings it takes and those it refuses.
TEST_F(SevenZipWriterTest, TakesTheSevenSettingsAndRefusesOthers) {
  struct Row {
    const char* what;
    std::vector<Setting> settings;
    HRESULT result;
  };
  std::vector<Row> rows;
  rows.push_back({"the packaging tool's",
                  {number(L"x", 9), text(L"0", L"LZMA"), text(L"0d", L"67108864B"), number(L"0fb", 256),
                   text(L"he", L"off"), text(L"s", L"18446744073709551615B"), number(L"mt", 4)},
                  S_OK});
  rows.push_back({"fast bytes 5 and 273", {number(L"0fb", 5), number(L"0fb", 273)}, S_OK});
  rows.push_back({"fast bytes 4", {number(L"0fb", 4)}, E_INVALIDARG});
  rows.push_back({"fast bytes 274", {number(L"0fb", 274)}, E_INVALIDARG});
  rows.push_back({"threads on and off", {text(L"mt", L"on"), text(L"mt", L"off")}, S_OK});
  rows.push_back({"no threads", {number(L"mt", 0)}, E_INVALIDARG});
  rows.push_back({"a dictionary of 1 KiB", {text(L"0d", L"1k")}, E_INVALIDARG});
  rows.push_back({"a dictionary of 2 GiB", {text(L"0d", L"2g")}, E_INVALIDARG});
  rows.push_back({"a dictionary of 1 MiB at level 9", {number(L"x", 9), text(L"0d", L"1m")}, S_OK});
  rows.push_back({"header encryption", {text(L"he", L"on")}, E_INVALIDARG});
  rows.push_back({"another method", {text(L"0", L"PPMd")}, E_INVALIDARG});
  rows.push_back({"solid blocks of 1 MiB", {text(L"s", L"1m")}, S_OK});
  rows.push_back({"no solid blocks", {text(L"s", L"off")}, E_INVALIDARG});
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    CMyComPtr<IOutArchive> archive(new NArchive::N7z::CHandler());
    EXPECT_EQ(applySettings(archive, std::move(row.settings)), row.result);
  }
}

// The fast bytes and the dictionary reach the coder: other bytes, the same content.
TEST_F(SevenZipWriterTest, FastBytesAndDictionaryChangeTheCoding) {
  const std::vector<ArchiveItem> items = {{L"a.txt", textOf(400000, 7)}, {L"b.txt", textOf(300000, 7)}};
  const QByteArray fb5 = writeItems(items, {number(L"x", 9), text(L"0", L"LZMA"), number(L"0fb", 5)});
  const QByteArray fb273 = writeItems(items, {number(L"x", 9), text(L"0", L"LZMA"), number(L"0fb", 273)});
  const QByteArray small = writeItems(items, {number(L"x", 9), text(L"0", L"LZMA"), text(L"0d", L"64k")});
  ASSERT_FALSE(fb5.isEmpty());
  EXPECT_NE(fb5, fb273);
  EXPECT_NE(fb273, small);
  const QMap<QString, QByteArray> expected{{"a.txt", items[0].data}, {"b.txt", items[1].data}};
  for (const QByteArray& bytes : {fb5, fb273, small}) {
    const QString archive = root() + "/coded.7z";
    write(archive, bytes);
    expectEveryReaderGives(archive, expected);
  }
  write(root() + "/small.7z", small);
  EXPECT_EQ(methods(root() + "/small.7z").value("a.txt"), "LZMA:16");  // 2^16
  write(root() + "/big.7z", fb273);
  // The dictionary is no larger than the folder.
  EXPECT_EQ(methods(root() + "/big.7z").value("a.txt"), "LZMA:768k");
}

// liblzma gains nothing from more than 64 fast bytes but time: the built-in writer codes 256 (the
// packaging tool's) and 273 as 64, and below that as given.
TEST_F(SevenZipWriterTest, FastBytesAbove64CodeAs64) {
  const std::vector<ArchiveItem> items = {{L"a.txt", textOf(400000, 7)}, {L"tool.exe", peImage(0x8664, 200000)}};
  auto coded = [&items](ULONG fastBytes) {
    return writeItems(items, {number(L"x", 9), text(L"0", L"LZMA"), number(L"0fb", fastBytes)});
  };
  const QByteArray at64 = coded(64);
  ASSERT_FALSE(at64.isEmpty());
  EXPECT_EQ(coded(256), at64);
  EXPECT_EQ(coded(273), at64);
  EXPECT_NE(coded(32), at64);
}

// A stream that fails, gives too little or too much: the run fails, whatever folder is in work.
TEST_F(SevenZipWriterTest, FailsWhenAStreamDisagreesWithItsSize) {
  std::vector<ArchiveItem> items;
  for (int i = 0; i < 6; ++i) items.push_back({L"f" + std::to_wstring(i), textOf(1500000, i)});
  items.push_back({L"tool.exe", peImage(0x8664, 200000)});
  const std::pair<const char*, StreamFault> faults[] = {
      {"fails", StreamFault::Fails}, {"short", StreamFault::Short}, {"long", StreamFault::Long}};
  for (const auto& fault : faults) {
    for (const int item : {0, 5, 6}) {
      SCOPED_TRACE(std::string(fault.first) + " at " + std::to_string(item));
      HRESULT hr = S_OK;
      writeItems(items, {number(L"x", 1), number(L"mt", 4)}, &hr, item, fault.second);
      EXPECT_TRUE(FAILED(hr));
    }
  }
}

// A file too large to hold in memory is compressed while it is read, in a folder of its own
// between the others.
TEST_F(SevenZipWriterTest, CompressesAVeryLargeFileWhileReadingIt) {
  QByteArray pattern;
  for (int i = 0; i < 4096; ++i) pattern += QByteArray::number(i * 7919 % 1000) + ' ';
  QByteArray large;
  large.reserve((257 << 20) + pattern.size());
  while (large.size() < (257 << 20) + 13) large += pattern;
  large.truncate((257 << 20) + 13);
  const std::vector<ArchiveItem> items = {{L"before.txt", "before"}, {L"large.bin", large}, {L"after.txt", "after"}};
  const QString archive = root() + "/large.7z";
  auto* stream = new CountedFileStream();
  CMyComPtr<IOutStream> outStream(stream);
  ASSERT_TRUE(stream->Create(w(archive).c_str(), true));
  auto* answers = new ReadAheadCallback(items, 1, *stream);
  CMyComPtr<IArchiveUpdateCallback> callback(answers);
  ASSERT_EQ(writeArchive(callback, 3, {number(L"x", 1), text(L"0", L"LZMA"), number(L"mt", 4)}, outStream), S_OK);
  ASSERT_EQ(stream->Close(), S_OK);
  // Held whole, the file would be read to its end before any of it reached the output.
  EXPECT_EQ(answers->given, large.size());
  EXPECT_LT(answers->mostAhead, 16 << 20) << "bytes read while the output stood still";
  QByteArray output;
  EXPECT_EQ(run7zz({"t", archive}, &output), 0) << output.toStdString();
  EXPECT_EQ(blocks(archive), 3);  // before.txt, large.bin, after.txt
  const QString out = root() + "/out";
  QFile file(archive);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  I7zExtract* extract = Create7zExtract();
  EXPECT_EQ(extract->ExtractToFolder(bytes.constData(), bytes.size(), w(out).c_str()), S_OK);
  extract->Destroy();
  EXPECT_EQ(read(out + "/before.txt"), "before");
  EXPECT_EQ(read(out + "/after.txt"), "after");
  EXPECT_TRUE(read(out + "/large.bin") == large);
}

// Names that UTF-16 cannot carry are refused before anything is written.
TEST_F(SevenZipWriterTest, RefusesNamesNoReaderCouldDecode) {
  for (const std::wstring& name :
       {std::wstring(L"half\xD800"), std::wstring(L"low\xDC01x"), std::wstring(1, static_cast<wchar_t>(0x110000))}) {
    HRESULT hr = S_OK;
    EXPECT_TRUE(writeItems({{L"ok.txt", "ok"}, {name, "x"}}, {}, &hr).isEmpty());
    EXPECT_EQ(hr, E_INVALIDARG);
  }
  // Past the basic plane is fine: a surrogate pair.
  const QString archive = root() + "/astral.7z";
  write(archive, writeItems({{L"emoji \U0001F600.txt", "smile"}}, {}));
  // py7zr (0.11) reads names two bytes at a time and cannot take a surrogate pair.
  expectEveryReaderGives(archive, {{QString::fromWCharArray(L"emoji \U0001F600.txt"), "smile"}}, false);
}

// Empty files, empty folders and items without data, alone or with others, by either writer.
TEST_P(BothWritersTest, WritesEmptyFilesAndFolders) {
  const std::vector<std::vector<ArchiveItem>> cases = {
      {{L"only-empty", QByteArray()}},
      {{L"dir", QByteArray(), true}, {L"dir/inner", QByteArray(), true}},
      {{L"z.txt", "zed"}, {L"a/empty", QByteArray()}, {L"a/b", QByteArray(), true}, {L"名字 ü", "name"}},
  };
  for (const auto& items : cases) {
    SCOPED_TRACE(QString::fromStdWString(items.front().name).toStdString());
    QMap<QString, QByteArray> expected;
    for (const ArchiveItem& item : items) {
      const QString name = QString::fromStdWString(item.name);
      expected[name] = item.isDir ? QByteArray("<dir>") : item.data;
      if (name.contains('/')) expected[name.section('/', 0, 0)] = "<dir>";
    }
    const QString archive = root() + "/empty.7z";
    write(archive, writeItems(items, {number(L"x", 9), text(L"0", L"LZMA"), number(L"mt", 2)}));
    // py7zr takes a folder given without attributes for a file where 7-Zip's writer stores none.
    expectEveryReaderGives(archive, expected, GetParam() == Writer::BuiltIn);
  }
}

// The packaging tool's trees through either writer: 7-Zip's own picks BCJ2 for program code,
// the built-in one BCJ. 7zz and our own extraction (with the same side's reader) read back every
// byte of the archive and of 7zz's own of the same tree.
TEST_P(BothWritersTest, PackagingToolTreesReadBackByteForByte) {
  for (const QString& dir : writePackagingTrees()) {
    SCOPED_TRACE(dir.toStdString());
    const QString archive = pack(dir);
    const QMap<QString, QString> listed = methods(archive);
    if (GetParam() == Writer::Plugin) {
      // 7-Zip's writer knows program code by the name's extension and a header it can parse.
      EXPECT_TRUE(listed.value("lib/liblzma.so").contains("BCJ2")) << listed.value("lib/liblzma.so").toStdString();
    } else {
      for (const char* path : {"lib/part0", "lib/part1", "lib/part2", "lib/liblzma.so", "bin/tool.exe"}) {
        EXPECT_TRUE(listed.value(path).startsWith("BCJ LZMA")) << path << ": " << listed.value(path).toStdString();
      }
    }
    // py7zr has no BCJ2 decoder.
    expectEveryReaderGives(archive, tree(dir), GetParam() == Writer::BuiltIn);
    if (GetParam() == Writer::Plugin) {
      // A machine without the plug-in unpacks it with the built-in reader.
      use(Writer::BuiltIn);
      const QString byBuiltIn = root() + "/by-built-in";
      QDir(byBuiltIn).removeRecursively();
      const QByteArray bytes = read(archive);
      I7zExtract* extract = Create7zExtract();
      EXPECT_EQ(extract->ExtractToFolder(bytes.constData(), bytes.size(), w(byBuiltIn).c_str()), S_OK);
      extract->Destroy();
      EXPECT_TRUE(tree(byBuiltIn) == tree(dir)) << "built-in reader: " << names(tree(byBuiltIn));
      use(Writer::Plugin);
    }

    const QString peer = root() + "/peer.7z";
    QFile::remove(peer);
    QByteArray output;
    ASSERT_EQ(
        run7zz({"a", "-t7z", "-m0=LZMA", "-mx9", "-md=64m", "-mfb=256", "-ms=on", "-mmt=4", peer, "."}, &output, dir),
        0)
        << output.toStdString();
    expectEveryReaderGives(peer, tree(dir), false);
  }
}

// A stream that fails ends the run with a failure, whichever writer is at work.
TEST_P(BothWritersTest, FailsWhenAStreamFails) {
  std::vector<ArchiveItem> items;
  for (int i = 0; i < 3; ++i) items.push_back({L"f" + std::to_wstring(i), textOf(300000, i)});
  items.push_back({L"tool.exe", peImage(0x8664, 200000)});
  for (const int item : {0, 3}) {
    SCOPED_TRACE(item);
    HRESULT hr = S_OK;
    EXPECT_TRUE(
        writeItems(items, {number(L"x", 9), text(L"0", L"LZMA"), number(L"mt", 4)}, &hr, item, StreamFault::Fails)
            .isEmpty());
    EXPECT_TRUE(FAILED(hr));
  }
}

// Through the plug-in the packaging tool's archive is 7-Zip's own: no larger than 7zz's of the
// same program tree with the same settings (within 1%).
TEST_F(SevenZipWriterTest, ThePluginPacksProgramCodeAsSmallAs7zz) {
  use(Writer::Plugin);
  const QString programs = folder("programs");
  writeProgramTree(programs);
  const QString archive = pack(programs);
  const QString peer = root() + "/peer.7z";
  QByteArray output;
  ASSERT_EQ(run7zz({"a", "-t7z", "-m0=LZMA", "-mx9", "-md=64m", "-mfb=256", "-ms=on", "-mmt=4", peer, "."}, &output,
                   programs),
            0)
      << output.toStdString();
  const double ratio = double(QFileInfo(archive).size()) / double(QFileInfo(peer).size());
  EXPECT_LE(ratio, 1.01) << QFileInfo(archive).size() << " against " << QFileInfo(peer).size();
}

// The plug-in takes the packaging tool's settings (strings handed over in its own allocator) and
// writes with them; an unknown setting is refused at once, an unknown coder when writing.
TEST_F(SevenZipWriterTest, ThePluginTakesTheSevenSettingsAndRefusesUnknownOnes) {
  use(Writer::Plugin);
  struct Row {
    const char* what;
    std::function<std::vector<Setting>()> settings;  // made anew for each use: applying frees them
    bool taken;
    bool written;
  };
  const Row rows[] = {
      {"the packaging tool's",
       [] {
         return std::vector<Setting>{number(L"x", 9),     text(L"0", L"LZMA"), text(L"0d", L"67108864B"),
                                     number(L"0fb", 256), text(L"he", L"off"), text(L"s", L"18446744073709551615B"),
                                     number(L"mt", 4)};
       },
       true, true},
      {"an unknown coder", [] { return std::vector<Setting>{text(L"0", L"NoSuchCoder")}; }, true, false},
      {"an unknown name", [] { return std::vector<Setting>{number(L"nosuchsetting", 1)}; }, false, false},
  };
  const std::vector<ArchiveItem> items = {{L"a.txt", textOf(1000, 1)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CMyComPtr<IOutArchive> archive(new NArchive::N7z::CHandler());
    EXPECT_EQ(SUCCEEDED(applySettings(archive, row.settings())), row.taken);
    HRESULT hr = S_OK;
    const QByteArray bytes = writeItems(items, row.settings(), &hr);
    EXPECT_EQ(SUCCEEDED(hr), row.written) << std::hex << hr;
    if (row.written) {
      write(root() + "/set.7z", bytes);
      expectEveryReaderGives(root() + "/set.7z", {{"a.txt", items[0].data}});
    }
  }
}

}  // namespace
