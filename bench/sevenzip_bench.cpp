// Packs and unpacks two trees with our 7z classes and with 7zz in the same run:
//  - "generated": 64 MiB of text-like and random files (VX_BENCH_SIZE_MB changes the size);
//  - "programs": the machine's own x86-64 shared libraries (the largest few below
//    /usr/lib/x86_64-linux-gnu, about 20 MB), with a little text beside them.
// 7zz packs with the packaging tool's settings: 7zz a -t7z -m0=LZMA -mx9 -md=64m -mfb=256 -ms=on -mmt=4.
// Each side unpacks its own archive (7zz x, our ExtractToFolder), and both read back byte for byte.
// Every step runs as a process of its own (this program again for our side), timed from outside,
// its peak memory (maximum resident set) taken from the kernel. Prints, for each tree: size ratio
// ours/7zz (target <= 1.05 on programs, <= 1.00 on generated), pack speed 7zz time/our time
// (target >= 0.9), unpack speed (target >= 1.0) and both sides' peak memory.
// The files live in VX_BENCH_DIR, else /dev/shm when it can be written, else the temporary folder.
// VX_BENCH_RUNS (default 1) repeats each step and keeps the fastest; VX_BENCH_TREE=programs or
// generated measures that tree alone.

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

#include "I7zCompress.h"
#include "I7zExtract.h"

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

// Runs a program (in workingDir), timing it and taking its peak memory.
Measure runMeasured(const std::vector<std::string>& arguments, const QString& workingDir) {
  Measure m;
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = fork();
  if (pid < 0) return m;
  if (pid == 0) {
    if (chdir(workingDir.toLocal8Bit().constData()) != 0) _exit(127);
    if (!std::getenv("VX_BENCH_VERBOSE")) {
      if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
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
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// The fastest of the runs; the peak memory of the largest.
Measure best(int runs, const std::vector<std::string>& arguments, const QString& workingDir,
             const std::function<void()>& before = {}) {
  Measure out;
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    const Measure m = runMeasured(arguments, workingDir);
    if (!m.ok) return m;
    out.ok = true;
    out.seconds = i == 0 ? m.seconds : std::min(out.seconds, m.seconds);
    out.peakKiB = std::max(out.peakKiB, m.peakKiB);
  }
  return out;
}

// Our side, in a process of its own.
int packHere(const QString& tree, const QString& archive) {
  I7zCompress* compress = Create7zCompress();
  compress->SetRoot(tree.toStdWString().c_str());
  const bool ok = compress->AddFolder(tree.toStdWString().c_str()) == S_OK &&
                  compress->Compress(archive.toStdWString().c_str()) == S_OK;
  compress->Release();
  return ok ? 0 : 1;
}

int unpackHere(const QString& archive, const QString& out) {
  QFile file(archive);
  if (!file.open(QIODevice::ReadOnly)) return 1;
  const uchar* view = file.map(0, file.size());
  I7zExtract* extract = Create7zExtract();
  const bool ok =
      view && extract->ExtractToFolder(view, static_cast<int>(file.size()), out.toStdWString().c_str()) == S_OK;
  extract->Destroy();
  return ok ? 0 : 1;
}

struct TreeResult {
  QString name;
  qint64 bytes = 0;
  qint64 ours = 0, peer = 0;
  Measure ourPack, peerPack, ourUnpack, peerUnpack;
  bool ourSame = false, peerSame = false;
};

TreeResult measureTree(const QString& name, const QString& tree, qint64 bytes, const QString& work, int runs) {
  TreeResult r;
  r.name = name;
  r.bytes = bytes;
  const std::string self = QFileInfo("/proc/self/exe").canonicalFilePath().toStdString();
  const QString ours = work + "/" + name + "-ours.7z", peer = work + "/" + name + "-7zz.7z";
  r.ourPack = best(runs, {self, "--vx-pack", tree.toStdString(), ours.toStdString()}, work);
  r.peerPack = best(runs,
                    {"7zz", "a", "-t7z", "-m0=LZMA", "-mx9", "-md=64m", "-mfb=256", "-ms=on", "-mmt=4",
                     peer.toStdString(), "."},
                    tree, [&peer] { QFile::remove(peer); });
  r.ours = QFileInfo(ours).size();
  r.peer = QFileInfo(peer).size();
  const QString ourOut = work + "/" + name + "-ours-out", peerOut = work + "/" + name + "-7zz-out";
  r.ourUnpack = best(runs, {self, "--vx-unpack", ours.toStdString(), ourOut.toStdString()}, work,
                     [&ourOut] { QDir(ourOut).removeRecursively(); });
  r.peerUnpack = best(runs, {"7zz", "x", "-y", "-o" + peerOut.toStdString(), peer.toStdString()}, work,
                      [&peerOut] { QDir(peerOut).removeRecursively(); });
  r.ourSame = sameTree(tree, ourOut);
  r.peerSame = sameTree(tree, peerOut);
  QDir(ourOut).removeRecursively();
  QDir(peerOut).removeRecursively();
  return r;
}

void report(const TreeResult& r, double sizeTarget) {
  const double mib = r.bytes / 1048576.0;
  std::printf("\n%s tree: %.1f MiB\n", qPrintable(r.name), mib);
  auto line = [mib](const char* what, const Measure& m) {
    std::printf("  %-11s %s %8.2f s %7.1f MiB/s  peak %6.1f MiB\n", what, m.ok ? "  " : "!!", m.seconds,
                m.seconds > 0 ? mib / m.seconds : 0.0, m.peakKiB / 1024.0);
  };
  line("our pack", r.ourPack);
  line("7zz pack", r.peerPack);
  line("our unpack", r.ourUnpack);
  line("7zz unpack", r.peerUnpack);
  if (!r.ourSame || !r.peerSame) std::printf("  !! unpacked tree differs (ours %d, 7zz %d)\n", r.ourSame, r.peerSame);
  if (r.ours > 0 && r.peer > 0) {
    const double size = double(r.ours) / double(r.peer);
    std::printf("  size:   ours %lld bytes, 7zz %lld bytes, ours/7zz %.4f (target <= %.2f: %s)\n",
                static_cast<long long>(r.ours), static_cast<long long>(r.peer), size, sizeTarget,
                size <= sizeTarget ? "met" : "missed");
  }
  if (r.ourPack.ok && r.peerPack.ok) {
    const double speed = r.peerPack.seconds / r.ourPack.seconds;
    std::printf("  pack speed:   ours/7zz %.3f (target >= 0.9: %s)\n", speed, speed >= 0.9 ? "met" : "missed");
  }
  if (r.ourUnpack.ok && r.peerUnpack.ok) {
    const double speed = r.peerUnpack.seconds / r.ourUnpack.seconds;
    std::printf("  unpack speed: ours/7zz %.3f (target >= 1.0: %s)\n", speed, speed >= 1.0 ? "met" : "missed");
  }
  std::printf("  peak memory:  pack ours %.0f MiB, 7zz %.0f MiB; unpack ours %.0f MiB, 7zz %.0f MiB\n",
              r.ourPack.peakKiB / 1024.0, r.peerPack.peakKiB / 1024.0, r.ourUnpack.peakKiB / 1024.0,
              r.peerUnpack.peakKiB / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--vx-pack") == 0) return packHere(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--vx-unpack") == 0) return unpackHere(argv[2], argv[3]);

  QString base = qEnvironmentVariable("VX_BENCH_DIR");
  if (base.isEmpty()) base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
  QTemporaryDir dir(base + "/vexo-7z-bench-XXXXXX");
  bool sized = false;
  const qint64 mb = qEnvironmentVariableIntValue("VX_BENCH_SIZE_MB", &sized);
  const int runs = std::max(1, qEnvironmentVariableIntValue("VX_BENCH_RUNS"));
  const QString generated = dir.path() + "/generated", programs = dir.path() + "/programs";
  const qint64 generatedBytes = dir.isValid() ? writeGeneratedTree(generated, (sized && mb > 0 ? mb : 64) << 20) : -1;
  const qint64 programBytes = dir.isValid() ? writeProgramTree(programs) : -1;
  if (generatedBytes <= 0 || programBytes <= 0) {
    std::fprintf(stderr, "cannot write the trees below %s\n", qPrintable(base));
    return 1;
  }
  std::printf("7zz a -t7z -m0=LZMA -mx9 -md=64m -mfb=256 -ms=on -mmt=4 beside our writer (the same settings)\n");
  const QString only = qEnvironmentVariable("VX_BENCH_TREE");
  bool ok = true;
  if (only.isEmpty() || only == "programs") {
    const TreeResult p = measureTree("programs", programs, programBytes, dir.path(), runs);
    report(p, 1.05);
    ok = ok && p.ourSame && p.ourPack.ok;
  }
  if (only.isEmpty() || only == "generated") {
    const TreeResult g = measureTree("generated", generated, generatedBytes, dir.path(), runs);
    report(g, 1.00);
    ok = ok && g.ourSame && g.ourPack.ok;
  }
  return ok ? 0 : 1;
}
