// vexoTools and its 7z classes against hostile names, archives, races, limits and signals, on both
// routes (7-Zip's plug-in and the built-in code), with 7zz as the peer.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "7zExtractImpl.h"
#include "I7zCompress.h"
#include "I7zExtract.h"
#include "InstallerPacket.h"
#include "SevenZipFixture.h"
#include "SideFile.h"
#include "7zip/SystemPlugin.h"
#include "support/TestEnv.h"

#if defined(__SANITIZE_ADDRESS__)
#define VX_TOOLS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_TOOLS_ASAN 1
#endif
#endif

namespace {

using vxtest::ArchiveItem;
using vxtest::ToolRun;

struct Route {
  const char* name;
  bool plugin;
};
const Route kRoutes[] = {{"plug-in", true}, {"built-in", false}};

// The environment of a vexoTools run on the route.
QProcessEnvironment routeEnv(const Route& route) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  if (route.plugin) {
    env.remove("VX_7Z_PLUGIN");
  } else {
    env.insert("VX_7Z_PLUGIN", "off");
  }
  return env;
}

// Handlers made in this process while it lives work on the route.
class RouteScope {
 public:
  explicit RouteScope(const Route& route) : m_previous(qgetenv("VX_7Z_PLUGIN")) {
    if (route.plugin) {
      qunsetenv("VX_7Z_PLUGIN");
    } else {
      qputenv("VX_7Z_PLUGIN", "off");
    }
  }
  ~RouteScope() {
    if (m_previous.isNull()) {
      qunsetenv("VX_7Z_PLUGIN");
    } else {
      qputenv("VX_7Z_PLUGIN", m_previous);
    }
  }

 private:
  QByteArray m_previous;
};

struct ExtractorDeleter {
  void operator()(I7zExtract* e) const { e->Destroy(); }
};
using Extractor = std::unique_ptr<I7zExtract, ExtractorDeleter>;

struct CompressorRelease {
  void operator()(I7zCompress* c) const { c->Release(); }
};
using Compressor = std::unique_ptr<I7zCompress, CompressorRelease>;

// CRC-32 as the 7z format keeps it.
quint32 crc(const char* data, int size) {
  return ~Crc32Update(0xFFFFFFFFu, data, static_cast<std::size_t>(size));
}

quint32 le32(const QByteArray& a, int at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<quint8>(a[at + i]);
  return v;
}

quint64 le64(const QByteArray& a, int at) { return quint64(le32(a, at)) | quint64(le32(a, at + 4)) << 32; }

void putLe32(QByteArray& a, int at, quint32 v) {
  for (int i = 0; i < 4; ++i) a[at + i] = static_cast<char>(v >> (8 * i));
}

// The hidden temporaries (".<name>.<pid>.<n>.tmp") in dir.
QStringList hiddenTemporaries(const QString& dir) {
  return QDir(dir).entryList({".*.tmp"}, QDir::Files | QDir::Hidden | QDir::System);
}

class HostileTest : public vxtest::SevenZipTest {
 protected:
  ToolRun tools(const Route& route, const QStringList& arguments) { return runTools(arguments, QString(), routeEnv(route)); }

  // A process of vexoTools started on the route, its output folded into one channel.
  std::unique_ptr<QProcess> startTools(const Route& route, const QStringList& arguments) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(routeEnv(route));
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(VX_TOOLS, arguments);
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
  }
};

// Names past U+FFFF, first, last and in the middle, with their neighbours in the order that showed
// the names shifting, go through both routes both ways: our archive read by 7zz, 7zz's read by us.
TEST_F(HostileTest, NamesPastTheBasicPlaneCrossBothRoutesAsTheyAre) {
  const QString src = folder("names");
  const std::vector<std::wstring> names = {L"\U0001F600.txt", L"\U0001F601.txt", L"a.txt", L"\U00020000.txt",
                                           L"x\U00020000y.txt", L"y.txt", L"\u4E2D\u6587.txt", L"sub/\U0001F600/z.txt"};
  int serial = 0;
  for (const std::wstring& name : names) write(src + "/" + QString::fromStdWString(name), "content " + QByteArray::number(++serial));
  const QMap<QString, QByteArray> expected = tree(src);
  ASSERT_EQ(expected.size(), static_cast<int>(names.size()) + 2);  // and the folders sub, sub/😀

  const QString peer = root() + "/peer.7z";
  QByteArray output;
  ASSERT_EQ(run7zz({"a", "-t7z", peer, "."}, &output, src), 0) << output.toStdString();
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    const QString ours = root() + "/ours-" + route.name + ".7z";
    const ToolRun pack = tools(route, {"-z", "--op", ours, "--rp", src, "--ip", src});
    ASSERT_EQ(pack.exitCode, 1) << pack.out.toStdString() << pack.err.toStdString();
    const QString byPeer = root() + "/by7zz-" + route.name;
    ASSERT_EQ(run7zz({"x", ours, "-o" + byPeer}, &output), 0) << output.toStdString();
    QMap<QString, QByteArray> files = expected;
    files.remove("sub");
    files.remove(QString::fromStdWString(L"sub/\U0001F600"));
    QMap<QString, QByteArray> got = tree(byPeer);
    got.remove("sub");
    got.remove(QString::fromStdWString(L"sub/\U0001F600"));
    EXPECT_EQ(got, files);

    const QString byUs = root() + "/byus-" + route.name;
    const ToolRun unpack = tools(route, {"-e", "--ip", peer, "--op", byUs});
    ASSERT_EQ(unpack.exitCode, 1) << unpack.out.toStdString() << unpack.err.toStdString();
    EXPECT_EQ(tree(byUs), expected);
  }
}

// An entry whose path 7-Zip's handler does not give (16,383 UTF-16 units and more) or that no
// system could make fails the job, named, and its bytes go into no other entry's file.
TEST_F(HostileTest, AnEntryWithoutAUsablePathFailsAndWritesNowhere) {
  std::wstring deep;
  for (int i = 0; i < 8200; ++i) deep += L"a/";
  const std::vector<std::pair<const char*, std::wstring>> cases = {
      {"16,400 units, one part", std::wstring(16400, L'b')},
      {"16,383 units", std::wstring(16383, L'c')},
      {"climbing out", L"../" + std::wstring(16400, L'd')},
      {"8,200 folders deep", deep + L"f"},
  };
  for (const auto& c : cases) {
    const QByteArray archive = makeArchive({{L"a.txt", "AAAA\n"}, {c.second, "INJECTED\n"}, {L"z.txt", "ZZZZ\n"}});
    ASSERT_FALSE(archive.isEmpty());
    const QString path = root() + "/long.7z";
    write(path, archive);
    for (const Route& route : kRoutes) {
      SCOPED_TRACE(std::string(c.first) + ", " + route.name);
      const QString out = root() + "/out";
      QDir(out).removeRecursively();
      const ToolRun run = tools(route, {"-e", "--ip", path, "--op", out});
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(read(out + "/a.txt"), "AAAA\n");
      EXPECT_FALSE(exists(out + "/z.txt"));
      for (const QByteArray& content : tree(out)) {
        EXPECT_NE(content, "INJECTED\n");
      }
      EXPECT_TRUE(run.err.contains("long.7z: holds an entry without a usable path") ||
                  run.err.contains("cannot be extracted (its path is longer than the system allows)") ||
                  run.err.contains("cannot be extracted (a part of its path is longer than the system allows)") ||
                  run.err.contains("cannot be extracted (its path is empty or leads out of the folder)"))
          << run.err.toStdString();
    }
  }
}

// A deep entry is refused before any folder is made for it, at a memory cost that does not grow
// with its depth's square.
TEST_F(HostileTest, ADeepEntryIsRefusedWithinAModestMemoryLimit) {
#ifdef VX_TOOLS_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits allow";
#endif
  std::wstring deep;
  for (int i = 0; i < 100000; ++i) deep += L"a/";
  const QString path = root() + "/deep.7z";
  write(path, makeArchive({{L"a.txt", "AAAA\n"}, {deep + L"f", "deep\n"}}));
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    const QString out = root() + "/out";
    QDir(out).removeRecursively();
    // 1 GiB of address space: the tool and 7-Zip's decoder fit; a quadratic cost would not.
    const ToolRun run = [&] {
      QProcess p;
      p.setProcessEnvironment(routeEnv(route));
      p.start("prlimit", {"--as=1073741824", "--", VX_TOOLS, "-e", "--ip", path, "--op", out});
      ToolRun r;
      if (!p.waitForFinished(120000)) return r;
      r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
      r.err = p.readAllStandardError();
      return r;
    }();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(read(out + "/a.txt"), "AAAA\n");
    EXPECT_FALSE(exists(out + "/a/a"));
  }
}

// Archives that 7-Zip's handler opens with errors in their headers (the CRC made right again) fail
// the job as they fail 7zz.
TEST_F(HostileTest, ArchivesWithDamagedHeadersFailAs7zzFailsThem) {
  std::vector<ArchiveItem> items;
  for (int i = 0; i < 6; ++i) items.push_back({QString("f%1.txt").arg(i).toStdWString(), QByteArray(100 * (i + 1), char('a' + i))});
  items.push_back({L"dir/g.bin", noise(3000, 7)});
  const QByteArray good = makeArchive(items);
  ASSERT_GT(good.size(), 64);
  const quint64 headerAt = 32 + le64(good, 12);
  const quint64 headerSize = le64(good, 20);
  ASSERT_EQ(headerAt + headerSize, static_cast<quint64>(good.size()));
  int refusedBy7zz = 0;
  int mutants = 0;
  for (quint64 at = headerAt; at < headerAt + headerSize; ++at) {
    for (const char flip : {char(0x01), char(0x80)}) {
      QByteArray bad = good;
      bad[static_cast<int>(at)] = static_cast<char>(bad[static_cast<int>(at)] ^ flip);
      putLe32(bad, 28, crc(bad.constData() + headerAt, static_cast<int>(headerSize)));
      putLe32(bad, 8, crc(bad.constData() + 12, 20));
      const QString path = root() + "/mutant.7z";
      write(path, bad);
      QByteArray output;
      const int peer = run7zz({"t", path}, &output);
      ++mutants;
      if (peer == 0) continue;
      ++refusedBy7zz;
      // The built-in reader (libarchive) has no such flags: it refuses what it cannot read.
      {
        const Route& route = kRoutes[0];
        SCOPED_TRACE(QString("byte %1 ^ %2, %3").arg(at).arg(int(quint8(flip))).arg(route.name).toStdString());
        RouteScope scope(route);
        Extractor e(Create7zExtract());
        const QString out = root() + "/out";
        QDir(out).removeRecursively();
        EXPECT_NE(e->ExtractFileToFolder(path.toStdWString().c_str(), out.toStdWString().c_str()), S_OK)
            << output.toStdString();
      }
    }
  }
  EXPECT_GT(refusedBy7zz, 0) << mutants << " mutants";
}

// Between the walk and the reading a file turns into a link to outside text or into a pipe: the job
// fails naming it, reads nothing through the link and does not wait on the pipe.
TEST_F(HostileTest, AFileSwappedAfterTheWalkIsNotReadThroughALinkOrAPipe) {
  const QString outside = root() + "/outside.txt";
  write(outside, "OUTSIDE TEXT");
  for (const Route& route : kRoutes) {
    for (const char* swap : {"link", "pipe", "link on the way"}) {
      SCOPED_TRACE(std::string(route.name) + ", " + swap);
      RouteScope scope(route);
      const QString src = root() + "/src";
      QDir(src).removeRecursively();
      write(src + "/a.txt", "a");
      write(src + "/sub/b.txt", "b");
      Compressor c(Create7zCompress());
      c->SetRoot(src.toStdWString().c_str());
      ASSERT_EQ(c->AddFolder(src.toStdWString().c_str()), S_OK);
      if (std::string(swap) == "link") {
        ASSERT_TRUE(QFile::remove(src + "/sub/b.txt"));
        ASSERT_TRUE(QFile::link(outside, src + "/sub/b.txt"));
      } else if (std::string(swap) == "pipe") {
        ASSERT_TRUE(QFile::remove(src + "/sub/b.txt"));
        ASSERT_EQ(mkfifo(QFile::encodeName(src + "/sub/b.txt").constData(), 0600), 0);
      } else {
        const QString aside = root() + "/aside";
        QDir(aside).removeRecursively();
        ASSERT_TRUE(QDir().rename(src + "/sub", aside));
        write(aside + "/b.txt", "OUTSIDE TEXT");
        ASSERT_TRUE(QFile::link(aside, src + "/sub"));
      }
      const QString archive = root() + "/swap.7z";
      QFile::remove(archive);
      EXPECT_NE(c->Compress(archive.toStdWString().c_str()), S_OK);
      EXPECT_FALSE(exists(archive));
      EXPECT_TRUE(hiddenTemporaries(root()).isEmpty());
    }
  }
}

// A folder checked while one entry is written and then swapped for a link is not written
// through by the next entry.
TEST_F(HostileTest, AFolderSwappedForALinkBetweenEntriesIsNotWrittenThrough) {
  const QByteArray archive = makeArchive({{L"sub/a.txt", "a"}, {L"sub/b.txt", "b"}, {L"sub/deeper/c.txt", "c"}});
  const QString outside = folder("outside");
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    RouteScope scope(route);
    const QString out = root() + "/out";
    QDir(out).removeRecursively();
    QDir(root() + "/moved").removeRecursively();
    Extractor e(Create7zExtract());
    static_cast<C7zExtractImpl*>(e.get())->SetEntryHookForTest([&](const std::wstring& entry) {
      if (entry != L"sub\\b.txt" && entry != L"sub/b.txt") return;
      ASSERT_TRUE(QDir().rename(out + "/sub", root() + "/moved"));
      ASSERT_TRUE(QFile::link(outside, out + "/sub"));
    });
    e->ExtractToFolder(archive.constData(), archive.size(), out.toStdWString().c_str());
    EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(read(root() + "/moved/a.txt"), "a");
  }
}

// The plug-in's handler looks at the header of a program file without an extension and packs it
// with the x86 filters (BCJ2), as 7zz does.
TEST_F(HostileTest, AProgramWithoutAnExtensionGetsTheExecutableFilter) {
  const QString src = folder("programs");
  QFile::copy("/usr/bin/7zz", src + "/tool");
  ASSERT_TRUE(exists(src + "/tool"));
  const Route plugin = kRoutes[0];
  {
    RouteScope scope(plugin);
    if (!sevenzip::pluginInUse()) GTEST_SKIP() << "no plug-in";
  }
  const QString ours = root() + "/ours.7z";
  const ToolRun pack = tools(plugin, {"-z", "--op", ours, "--rp", src, "--ip", src});
  ASSERT_EQ(pack.exitCode, 1) << pack.err.toStdString();
  QByteArray listing;
  ASSERT_EQ(run7zz({"l", "-slt", ours}, &listing), 0);
  EXPECT_TRUE(listing.contains("BCJ2")) << listing.toStdString();
}

// Each failure of a job says on the standard error which file and why, in one line; the exit code
// stays 0.
TEST_F(HostileTest, EveryFailureNamesItsFileAndCause) {
  const QString src = folder("src");
  write(src + "/ok.txt", "ok");
  const QString damaged = root() + "/damaged.7z";
  write(damaged, "7z\xBC\xAF\x27\x1C not really an archive");
  struct Row {
    const char* what;
    QStringList arguments;
    QString names;
    const char* cause;
  };
  const QString missing = root() + "/missing.7z";
  const QString pipe = root() + "/pipe.7z";
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const std::vector<Row> rows = {
      {"-e of a missing archive", {"-e", "--ip", missing, "--op", root() + "/o1"}, missing, "No such file or directory"},
      {"-e of no archive", {"-e", "--ip", damaged, "--op", root() + "/o2"}, damaged, "holds no 7z archive"},
      {"-e of a pipe", {"-e", "--ip", pipe, "--op", root() + "/o3"}, pipe, "it is no regular file"},
      {"-u of a missing file", {"-u", "--ip", root() + "/none.exe", "--av", "1.2.3.4"}, root() + "/none.exe",
       "No such file or directory"},
      {"-z into a missing folder", {"-z", "--op", root() + "/no/such/x.7z", "--rp", src, "--ip", src},
       root() + "/no/such/x.7z", "No such file or directory"},
      {"-z without --ip", {"-z", "--op", root() + "/x.7z", "--rp", src}, "--ip", "is missing"},
      {"-z without --rp", {"-z", "--op", root() + "/x.7z", "--ip", src}, "--rp", "is missing"},
      {"-p without --xp", {"-p", "--op", root() + "/x.7z", "--rp", src + "/"}, "--xp", "is missing"},
  };
  for (const Route& route : kRoutes) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", " + route.name);
      const ToolRun run = tools(route, row.arguments);
      EXPECT_EQ(run.exitCode, 0);
      const QList<QByteArray> lines = run.err.trimmed().split('\n');
      ASSERT_FALSE(run.err.trimmed().isEmpty());
      const QByteArray& line = lines.last();
      EXPECT_TRUE(line.contains(row.names.toUtf8())) << run.err.toStdString();
      EXPECT_TRUE(line.contains(row.cause)) << run.err.toStdString();
      // Said once: the log's copy of the line stays off the console.
      EXPECT_EQ(run.err.count(row.cause), 1) << run.err.toStdString();
    }
  }
  EXPECT_FALSE(exists(root() + "/x.7z"));
}

// An unreadable file and a name that is not UTF-8 in the tree of -z.
TEST_F(HostileTest, ZipNamesAnUnreadableFileAndANameThatIsNotUtf8) {
  if (geteuid() == 0) {
    // root reads every file: only the name case applies.
  }
  const QString src = folder("src");
  write(src + "/ok.txt", "ok");
  const QByteArray badName = QFile::encodeName(src) + "/bad\xFF\xFEname.txt";
  {
    FILE* f = fopen(badName.constData(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    const ToolRun run = tools(route, {"-z", "--op", root() + "/x.7z", "--rp", src, "--ip", src});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("name.txt: cannot be packed: its name is not UTF-8")) << run.err.toStdString();
  }
  ::unlink(badName.constData());
  if (geteuid() != 0) {
    write(src + "/secret.txt", "secret");
    QFile::setPermissions(src + "/secret.txt", QFileDevice::WriteOwner);
    const ToolRun run = tools(kRoutes[0], {"-z", "--op", root() + "/x.7z", "--rp", src, "--ip", src});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("secret.txt: cannot be read (Permission denied)")) << run.err.toStdString();
  }
}

// A truncated or odd plug-in file is looked at before it is loaded: the built-in code takes over
// with the one line saying why, instead of a crash inside dlopen or a wait on a pipe.
TEST_F(HostileTest, APluginFileThatCannotBeLoadedSafelyIsRefused) {
  const QByteArray plugin = read("/usr/lib/p7zip/7z.so");
  if (plugin == "<missing>") GTEST_SKIP() << "no plug-in installed";
  const QString cut = root() + "/cut.so";
  write(cut, plugin.left(plugin.size() / 2));
  const QString head = root() + "/head.so";
  write(head, plugin.left(64));
  const QString pipe = root() + "/pipe.so";
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString dir = folder("dir.so");
  const QString src = folder("src");
  write(src + "/a.txt", "a");
  struct Row {
    QString path;
    const char* why;
  };
  for (const Row& row : {Row{cut, "it is cut short"}, Row{head, "it is cut short"}, Row{pipe, "it is no regular file"},
                         Row{dir, "it is no regular file"}}) {
    SCOPED_TRACE(row.path.toStdString());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VX_7Z_PLUGIN", row.path);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString archive = root() + "/a.7z";
    QFile::remove(archive);
    const ToolRun pack = runTools({"-z", "--op", archive, "--rp", src, "--ip", src}, QString(), env);
    EXPECT_EQ(pack.exitCode, 1) << pack.err.toStdString();
    EXPECT_TRUE(pack.err.contains(row.why)) << pack.err.toStdString();
    EXPECT_TRUE(pack.err.contains("the built-in 7z code takes its place.")) << pack.err.toStdString();
    const ToolRun unpack = runTools({"-e", "--ip", archive, "--op", root() + "/out"}, QString(), env);
    EXPECT_EQ(unpack.exitCode, 1) << unpack.err.toStdString();
    EXPECT_EQ(read(root() + "/out/a.txt"), "a");
  }
}

// Under address-space limits that the decoder or the writer's thread may hit, -e fails or succeeds
// but never crashes and never leaves a cut file under an entry's name.
TEST_F(HostileTest, MemoryLimitsNeverLeaveACutFile) {
#ifdef VX_TOOLS_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits allow";
#endif
  // A dictionary as large as the packaging tool's, so that the decoder's memory counts.
  const QString src = folder("big");
  // (A mebibyte of noise over and over: quick to pack and to unpack.)
  const QByteArray big = noise(1 << 20, 3).repeated(64);
  write(src + "/big.bin", big);
  write(src + "/small.txt", "small");
  const QString archive = root() + "/big.7z";
  QByteArray output;
  ASSERT_EQ(run7zz({"a", "-t7z", "-m0=LZMA", "-mx1", "-md=64m", archive, "."}, &output, src), 0) << output.toStdString();
  for (const Route& route : kRoutes) {
    int failed = 0;
    for (const char* limit : {"100000000", "150000000", "200000000", "250000000", "300000000", "400000000"}) {
      SCOPED_TRACE(std::string(route.name) + ", " + limit);
      const QString out = root() + "/out";
      QDir(out).removeRecursively();
      QProcess p;
      p.setProcessEnvironment(routeEnv(route));
      p.start("prlimit", {QString("--as=") + limit, "--", VX_TOOLS, "-e", "--ip", archive, "--op", out});
      ASSERT_TRUE(p.waitForFinished(120000));
      const QByteArray err = p.readAllStandardError();
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
      const int code = p.exitCode();
      EXPECT_TRUE(code == 0 || code == 1) << code;
      if (exists(out + "/big.bin")) {
        EXPECT_TRUE(read(out + "/big.bin") == big);
      }
      EXPECT_TRUE(hiddenTemporaries(out).isEmpty());
      if (code == 1) {
        EXPECT_EQ(read(out + "/small.txt"), "small");
      }
      if (code == 0) {
        ++failed;
        EXPECT_TRUE(err.contains("big.7z: cannot be extracted (out of memory)") ||
                    err.contains("big.bin: cannot be extracted (it cannot be written"))
            << err.toStdString();
      }
    }
    // The lowest limits are below what the decoder needs.
    EXPECT_GT(failed, 0);
  }
}

// Under a limit on threads (one that binds a user other than root) the writer's thread cannot start:
// -e writes directly and -z compresses on its own thread, and both succeed, on both routes.
TEST_F(HostileTest, AThreadLimitIsMetByWritingDirectly) {
#ifdef VX_TOOLS_ASAN
  GTEST_SKIP() << "the leak check at exit needs a thread of its own";
#endif
  if (geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
    GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
  ASSERT_EQ(::chmod(QFile::encodeName(root()).constData(), 0755), 0);
  const QString work = folder("nproc");
  ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0777), 0);
  const QByteArray big = noise(4 << 20, 9);
  const QString archive = work + "/big.7z";
  write(archive, makeArchive({{L"big.bin", big}, {L"small.txt", "small"}}));
  for (const Route& route : kRoutes) {
    for (const char* threads : {"1", "3", "5"}) {
      SCOPED_TRACE(std::string(route.name) + ", " + threads + " threads");
      const QString out = work + "/out-" + route.name + "-" + threads;
      QProcess p;
      QProcessEnvironment env = routeEnv(route);
      env.insert("HOME", work);
      p.setProcessEnvironment(env);
      p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "prlimit", QString("--nproc=") + threads,
                          "--", VX_TOOLS, "-e", "--ip", archive, "--op", out});
      ASSERT_TRUE(p.waitForFinished(120000));
      const QByteArray err = p.readAllStandardError();
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
      EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
      EXPECT_TRUE(read(out + "/big.bin") == big);
      EXPECT_EQ(read(out + "/small.txt"), "small");

      const QString packed = work + "/packed-" + route.name + "-" + threads + ".7z";
      p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "prlimit", QString("--nproc=") + threads,
                          "--", VX_TOOLS, "-z", "--op", packed, "--rp", out, "--ip", out});
      ASSERT_TRUE(p.waitForFinished(120000));
      const QByteArray packErr = p.readAllStandardError();
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << packErr.toStdString();
      EXPECT_EQ(p.exitCode(), 1) << packErr.toStdString();
      QByteArray listed;
      EXPECT_EQ(run7zz({"t", packed}, &listed), 0) << listed.toStdString();
    }
  }
}

// A stop signal during -e removes the entry in progress (a new target, or the new file beside an old
// one, which stays); during -z it removes the job's temporary. A temporary of a job killed outright
// is swept by the next job of its kind in that folder.
TEST_F(HostileTest, StopSignalsLeaveNoCutEntryAndNoTemporary) {
  // 1 GiB of zeros: unpacked far longer than the test takes to stop the tool once it writes.
  const QString src = folder("big");
  write(src + "/a-first.txt", "first");
  {
    QFile big(src + "/big.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
  }
  const QString archive = root() + "/big.7z";
  QByteArray output;
  ASSERT_EQ(run7zz({"a", "-t7z", "-mx1", "-ms=off", archive, "a-first.txt", "big.bin"}, &output, src), 0)
      << output.toStdString();
  // Stops the tool where it is, then sends the signal it meets once it goes on.
  auto stopWith = [](QProcess& p, int signal) {
    const auto pid = static_cast<pid_t>(p.processId());
    ::kill(pid, SIGSTOP);
    ::kill(pid, signal);
    ::kill(pid, SIGCONT);
  };
  for (const Route& route : kRoutes) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      for (const bool old : {false, true}) {
        SCOPED_TRACE(QString("%1, signal %2, %3").arg(route.name).arg(signal).arg(old ? "old target" : "new target").toStdString());
        const QString out = root() + "/out";
        QDir(out).removeRecursively();
        if (old) write(out + "/big.bin", "OLD");
        auto p = startTools(route, {"-e", "--ip", archive, "--op", out});
        // The big entry is being written: its file (or the new one beside the old) has bytes.
        const bool started = vxtest::waitUntil(
            [&] {
              if (p->state() == QProcess::NotRunning) return true;
              if (!old) return QFileInfo(out + "/big.bin").size() > 0;
              for (const QString& side : hiddenTemporaries(out)) {
                if (QFileInfo(out + "/" + side).size() > 0) return true;
              }
              return false;
            },
            60000);
        ASSERT_TRUE(started);
        if (p->state() == QProcess::NotRunning) {
          ADD_FAILURE() << "the unpack ended before the signal";
          continue;
        }
        stopWith(*p, signal);
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(read(out + "/a-first.txt"), "first");
        if (old) {
          EXPECT_EQ(read(out + "/big.bin"), "OLD");
        } else {
          EXPECT_FALSE(exists(out + "/big.bin"));
        }
        EXPECT_TRUE(hiddenTemporaries(out).isEmpty()) << hiddenTemporaries(out).join(' ').toStdString();
      }
    }
    SCOPED_TRACE(std::string("-z, ") + route.name);
    const QString zipped = root() + "/zipped.7z";
    QFile::remove(zipped);
    for (const int signal : {SIGTERM, SIGKILL}) {
      auto p = startTools(route, {"-z", "--op", zipped, "--rp", src, "--ip", src});
      ASSERT_TRUE(vxtest::waitUntil([&] { return p->state() == QProcess::NotRunning || !hiddenTemporaries(root()).isEmpty(); }, 60000));
      ASSERT_NE(p->state(), QProcess::NotRunning);
      stopWith(*p, signal);
      ASSERT_TRUE(p->waitForFinished(30000));
      EXPECT_FALSE(exists(zipped));
      if (signal == SIGTERM) {
        EXPECT_TRUE(hiddenTemporaries(root()).isEmpty()) << hiddenTemporaries(root()).join(' ').toStdString();
      }
    }
    // The killed job's temporary is left; the next job into that folder sweeps it.
    EXPECT_EQ(hiddenTemporaries(root()).size(), 1);
    const QString small = folder("small");
    write(small + "/s.txt", "s");
    const ToolRun next = tools(route, {"-z", "--op", zipped, "--rp", small, "--ip", small});
    EXPECT_EQ(next.exitCode, 1) << next.err.toStdString();
    EXPECT_TRUE(hiddenTemporaries(root()).isEmpty()) << hiddenTemporaries(root()).join(' ').toStdString();
  }
}

}  // namespace
