// Packs and unpacks two trees with our 7z classes and with 7zz in the same run:
//  - "generated": 64 MiB of text-like and random files (VX_BENCH_SIZE_MB changes the size);
//  - "programs": the machine's own x86-64 shared libraries (the largest few below
//    /usr/lib/x86_64-linux-gnu, about 20 MB), with a little text beside them.
// Our side packs twice: through the system's 7-Zip plug-in (where it is in use) and with the
// built-in writer (VX_7Z_PLUGIN=off). 7zz packs with the packaging tool's settings:
// 7zz a -t7z -m0=LZMA -mx9 -md=64m -mfb=256 -ms=on -mmt=4.
// Each side unpacks its own archive (7zz x; vexoTools -e with the same side's reader), timed;
// then, untimed, 7zz reads our archives and both of our readers read 7zz's, and every reading
// must give the tree back byte for byte.
// Every step runs as a process of its own (this program again for our packing), timed from outside,
// its peak memory (maximum resident set) taken from the kernel. The rounds alternate the sides and
// each figure is the median of VX_BENCH_RUNS rounds (default 3). Prints, for each tree and each of
// our writers: size ratio ours/7zz, pack speed 7zz time/our time and unpack speed, with the
// goals of the plug-in (size <= 1.01, pack >= 0.95, unpack >= 1.0); the built-in writer's figures
// are what it reaches (README).
// The files live in VX_BENCH_DIR, else /dev/shm when it can be written, else the temporary folder.
// VX_BENCH_TREE=programs or generated measures that tree alone.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "7zip/SystemPlugin.h"
#include "I7zCompress.h"

namespace {

const char* const kWords[] = {"video",   "player",  "quality",   "buffer", "segment", "network", "update",
                              "channel", "history", "favourite", "the",    "of",      "and",     "to",
                              "a",       "in",      "is",        "for",    "on",      "with"};

// Lines of words and numbers, like logs and configuration files.
QByteArray textLike(QRandomGenerator& random, qint64 size) {
  QByteArray out;
  out.reserve(static_cast<int>(size));
  while (out.size() < size) {
    const int words = 4 + static_cast<int>(random.bounded(12));
    for (int i = 0; i < words; ++i) {
      out += kWords[random.bounded(static_cast<quint32>(sizeof(kWords) / sizeof(kWords[0])))];
      out += i % 5 == 4 ? QByteArray::number(random.bounded(100000)) + " " : QByteArray(" ");
    }
    out += '\n';
  }
  out.truncate(static_cast<int>(size));
  return out;
}

QByteArray randomBytes(QRandomGenerator& random, qint64 size) {
  QByteArray out(static_cast<int>((size + 3) / 4 * 4), Qt::Uninitialized);
  random.fillRange(reinterpret_cast<quint32*>(out.data()), out.size() / 4);
  out.truncate(static_cast<int>(size));
  return out;
}

bool writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

qint64 writeGeneratedTree(const QString& dir, qint64 total) {
  QRandomGenerator random(64);
  qint64 written = 0;
  for (int i = 0; written < total; ++i) {
    // Three files of text to one of random bytes, from 4 KiB to 2 MiB.
    const qint64 size = qMin<qint64>(total - written, 4096 + random.bounded(2 << 20));
    const QString path =
        QString("%1/group%2/sub%3/file%4.%5").arg(dir).arg(i % 7).arg(i % 3).arg(i).arg(i % 4 ? "txt" : "bin");
    if (!writeFile(path, i % 4 ? textLike(random, size) : randomBytes(random, size))) return -1;
    written += size;
  }
  return written;
}

// The largest x86-64 ELF shared libraries of the machine, up to about 20 MB, and some text.
qint64 writeProgramTree(const QString& dir) {
  QDir libs("/usr/lib/x86_64-linux-gnu");
  QFileInfoList candidates = libs.entryInfoList({"*.so.*"}, QDir::Files | QDir::NoSymLinks, QDir::Size);
  qint64 written = 0;
  int taken = 0;
  for (const QFileInfo& info : candidates) {
    if (info.size() > 8 << 20 || written + info.size() > 21 << 20) continue;
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray content = f.readAll();
    // ELF, 64-bit, x86-64.
    if (!content.startsWith("\x7f" "ELF\x02") || content.size() < 20 || content[18] != 62) continue;
    if (!writeFile(dir + "/lib/" + info.fileName(), content)) return -1;
    written += content.size();
    if (++taken == 4) break;
  }
  QRandomGenerator random(7);
  const QByteArray text = textLike(random, 512 << 10);
  if (!writeFile(dir + "/share/notes.txt", text)) return -1;
  return taken ? written + text.size() : -1;
}

bool sameTree(const QString& a, const QString& b) {
  QDirIterator it(a, QDir::Files, QDirIterator::Subdirectories);
  int files = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    QFile x(path), y(b + "/" + QDir(a).relativeFilePath(path));
    if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.readAll() != y.readAll()) return false;
    ++files;
  }
  return files > 0;
}

struct Measure {
  bool ok = false;
  double seconds = 0;
  long peakKiB = 0;
};

// Runs a program (in workingDir, with VX_7Z_PLUGIN set to plugin unless null), timing it and
// taking its peak memory; it succeeded when it ended with the exit code success.
Measure runMeasured(const std::vector<std::string>& arguments, const QString& workingDir,
                    const char* plugin = nullptr, int success = 0) {
  Measure m;
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = fork();
  if (pid < 0) return m;
  if (pid == 0) {
    if (chdir(workingDir.toLocal8Bit().constData()) != 0) _exit(127);
    if (plugin) {
      setenv("VX_7Z_PLUGIN", plugin, 1);
    } else {
      unsetenv("VX_7Z_PLUGIN");
    }
    if (!std::getenv("VX_BENCH_VERBOSE")) {
      if (FILE* null = std::fopen("/dev/null", "w")) {
        dup2(fileno(null), 1);
        dup2(fileno(null), 2);
      }
    }
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof(usage));
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = timer.nsecsElapsed() / 1e9;
  m.peakKiB = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == success;
  return m;
}

// Our unpack is the packaging tool's own: vexoTools -e, which ends with 1 on success.
Measure unpackWithTools(const QString& archive, const QString& out, const QString& work, const char* plugin) {
  return runMeasured({VX_TOOLS_PROGRAM, "-e", "--ip", archive.toStdString(), "--op", out.toStdString()}, work, plugin,
                     1);
}

// One step's rounds: the median time, the largest peak memory; not ok when any round failed.
struct Rounds {
  std::vector<Measure> taken;
  void add(const Measure& m) { taken.push_back(m); }
  Measure median() const {
    Measure out;
    if (taken.empty()) return out;
    out.ok = true;
    std::vector<double> seconds;
    for (const Measure& m : taken) {
      out.ok = out.ok && m.ok;
      out.peakKiB = std::max(out.peakKiB, m.peakKiB);
      seconds.push_back(m.seconds);
    }
    std::sort(seconds.begin(), seconds.end());
    out.seconds = seconds[seconds.size() / 2];
    return out;
  }
};

// Our side, in a process of its own.
int packHere(const QString& tree, const QString& archive) {
  I7zCompress* compress = Create7zCompress();
  compress->SetRoot(tree.toStdWString().c_str());
  const bool ok = compress->AddFolder(tree.toStdWString().c_str()) == S_OK &&
                  compress->Compress(archive.toStdWString().c_str()) == S_OK;
  compress->Release();
  return ok ? 0 : 1;
}

// One of our writers: how the child is told (VX_7Z_PLUGIN) and the goals it is held to.
struct Side {
  const char* name;
  const char* plugin;  // null: the plug-in where it is in use
  bool goals;
};

struct SideResult {
  qint64 bytes = 0;
  Measure pack, unpack;
  bool same = false;      // our own reading of it
  bool peerSame = false;  // 7zz's reading of it
  bool readsPeer = false;  // this side's reader on 7zz's archive
};

struct TreeResult {
  QString name;
  qint64 bytes = 0;
  qint64 peer = 0;
  Measure peerPack, peerUnpack;
  bool peerSame = false;
  std::vector<SideResult> sides;
};

const Side kSides[] = {{"plug-in", nullptr, true}, {"built-in", "off", false}};

TreeResult measureTree(const QString& name, const QString& tree, qint64 bytes, const QString& work, int runs) {
  TreeResult r;
  r.name = name;
  r.bytes = bytes;
  const std::string self = QFileInfo("/proc/self/exe").canonicalFilePath().toStdString();
  const QString peer = work + "/" + name + "-7zz.7z", peerOut = work + "/" + name + "-7zz-out";
  const size_t count = sizeof(kSides) / sizeof(kSides[0]);
  std::vector<Rounds> packs(count), unpacks(count);
  Rounds peerPacks, peerUnpacks;
  auto archiveOf = [&](size_t side) { return work + "/" + name + "-" + QString::number(side) + ".7z"; };
  auto outOf = [&](size_t side) { return work + "/" + name + "-" + QString::number(side) + "-out"; };
  auto ourPack = [&](size_t i) {
    QFile::remove(archiveOf(i));
    packs[i].add(runMeasured({self, "--vx-pack", tree.toStdString(), archiveOf(i).toStdString()}, work,
                             kSides[i].plugin));
  };
  auto peerPack = [&] {
    QFile::remove(peer);
    peerPacks.add(runMeasured({"7zz", "a", "-t7z", "-m0=LZMA", "-mx9", "-md=64m", "-mfb=256", "-ms=on", "-mmt=4",
                               peer.toStdString(), "."},
                              tree));
  };
  auto ourUnpack = [&](size_t i) {
    QDir(outOf(i)).removeRecursively();
    unpacks[i].add(unpackWithTools(archiveOf(i), outOf(i), work, kSides[i].plugin));
  };
  auto peerUnpack = [&] {
    QDir(peerOut).removeRecursively();
    peerUnpacks.add(runMeasured({"7zz", "x", "-y", "-o" + peerOut.toStdString(), peer.toStdString()}, work));
  };
  // Alternating rounds: all pack, then all unpack; every other round in the opposite order, so that
  // no side always runs right after the same step (a large pack leaves the kernel memory to reclaim).
  for (int round = 0; round < runs; ++round) {
    if (round % 2 == 0) {
      for (size_t i = 0; i < count; ++i) ourPack(i);
      peerPack();
      for (size_t i = 0; i < count; ++i) ourUnpack(i);
      peerUnpack();
    } else {
      peerPack();
      for (size_t i = count; i-- > 0;) ourPack(i);
      peerUnpack();
      for (size_t i = count; i-- > 0;) ourUnpack(i);
    }
  }
  r.peerPack = peerPacks.median();
  r.peerUnpack = peerUnpacks.median();
  r.peer = QFileInfo(peer).size();
  r.peerSame = sameTree(tree, peerOut);
  QDir(peerOut).removeRecursively();
  for (size_t i = 0; i < count; ++i) {
    SideResult side;
    side.pack = packs[i].median();
    side.unpack = unpacks[i].median();
    side.bytes = QFileInfo(archiveOf(i)).size();
    side.same = sameTree(tree, outOf(i));
    // Untimed: 7zz reads ours, ours reads 7zz's.
    const QString check = work + "/" + name + "-check";
    QDir(check).removeRecursively();
    side.peerSame = runMeasured({"7zz", "x", "-y", "-o" + check.toStdString(), archiveOf(i).toStdString()}, work).ok &&
                    sameTree(tree, check);
    QDir(check).removeRecursively();
    side.readsPeer = unpackWithTools(peer, check, work, kSides[i].plugin).ok && sameTree(tree, check);
    QDir(check).removeRecursively();
    QDir(outOf(i)).removeRecursively();
    r.sides.push_back(side);
  }
  return r;
}

void report(const TreeResult& r) {
  const double mib = r.bytes / 1048576.0;
  std::printf("\n%s tree: %.1f MiB\n", qPrintable(r.name), mib);
  auto line = [mib](const std::string& what, const Measure& m) {
    std::printf("  %-20s %s %8.2f s %7.1f MiB/s  peak %6.1f MiB\n", what.c_str(), m.ok ? "  " : "!!", m.seconds,
                m.seconds > 0 ? mib / m.seconds : 0.0, m.peakKiB / 1024.0);
  };
  line("7zz pack", r.peerPack);
  line("7zz unpack", r.peerUnpack);
  if (!r.peerSame) std::printf("  !! 7zz's own archive does not unpack to the tree\n");
  auto verdict = [](bool goals, bool met) { return goals ? (met ? "met" : "missed") : "reached"; };
  for (size_t i = 0; i < r.sides.size(); ++i) {
    const Side& side = kSides[i];
    const SideResult& s = r.sides[i];
    std::printf(" %s writer and reader:\n", side.name);
    line(std::string("our pack"), s.pack);
    line(std::string("our unpack"), s.unpack);
    if (!s.same || !s.peerSame || !s.readsPeer) {
      std::printf("  !! a reading differs from the tree (ours of ours %d, 7zz of ours %d, ours of 7zz's %d)\n", s.same,
                  s.peerSame, s.readsPeer);
    }
    if (s.bytes > 0 && r.peer > 0) {
      const double size = double(s.bytes) / double(r.peer);
      std::printf("  size:         ours %lld bytes, 7zz %lld bytes, ours/7zz %.4f (goal <= 1.01: %s)\n",
                  static_cast<long long>(s.bytes), static_cast<long long>(r.peer), size,
                  verdict(side.goals, size <= 1.01));
    }
    if (s.pack.ok && r.peerPack.ok) {
      const double speed = r.peerPack.seconds / s.pack.seconds;
      std::printf("  pack speed:   ours/7zz %.3f (goal >= 0.95: %s)\n", speed, verdict(side.goals, speed >= 0.95));
    }
    if (s.unpack.ok && r.peerUnpack.ok) {
      const double speed = r.peerUnpack.seconds / s.unpack.seconds;
      std::printf("  unpack speed: ours/7zz %.3f (goal >= 1.0: %s)\n", speed, verdict(side.goals, speed >= 1.0));
    }
  }
}

bool allRead(const TreeResult& r) {
  bool ok = r.peerSame;
  for (const SideResult& s : r.sides) ok = ok && s.pack.ok && s.same && s.peerSame && s.readsPeer;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--vx-pack") == 0) return packHere(argv[2], argv[3]);

  QString base = qEnvironmentVariable("VX_BENCH_DIR");
  if (base.isEmpty()) base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
  QTemporaryDir dir(base + "/vexo-7z-bench-XXXXXX");
  bool sized = false;
  const qint64 mb = qEnvironmentVariableIntValue("VX_BENCH_SIZE_MB", &sized);
  bool counted = false;
  const int asked = qEnvironmentVariableIntValue("VX_BENCH_RUNS", &counted);
  const int runs = counted && asked > 0 ? asked : 3;
  const QString generated = dir.path() + "/generated", programs = dir.path() + "/programs";
  const qint64 generatedBytes = dir.isValid() ? writeGeneratedTree(generated, (sized && mb > 0 ? mb : 64) << 20) : -1;
  const qint64 programBytes = dir.isValid() ? writeProgramTree(programs) : -1;
  if (generatedBytes <= 0 || programBytes <= 0) {
    std::fprintf(stderr, "cannot write the trees below %s\n", qPrintable(base));
    return 1;
  }
  std::printf("7zz a -t7z -m0=LZMA -mx9 -md=64m -mfb=256 -ms=on -mmt=4 beside our writers (the same settings),\n"
              "medians of %d alternating rounds\n",
              runs);
  const UInt32 version = sevenzip::pluginVersion();
  if (version) {
    std::printf("7-Zip plug-in %u.%02u in use\n", version >> 16, version & 0xFFFF);
  } else {
    std::printf("no 7-Zip plug-in in use: both of our sides are the built-in code\n");
  }
  const QString only = qEnvironmentVariable("VX_BENCH_TREE");
  bool ok = true;
  if (only.isEmpty() || only == "programs") {
    const TreeResult p = measureTree("programs", programs, programBytes, dir.path(), runs);
    report(p);
    ok = ok && allRead(p);
  }
  if (only.isEmpty() || only == "generated") {
    const TreeResult g = measureTree("generated", generated, generatedBytes, dir.path(), runs);
    report(g);
    ok = ok && allRead(g);
  }
  return ok ? 0 : 1;
}
