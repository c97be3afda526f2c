// Packs a generated 64 MiB tree (text-like and random files) into a 7z archive and unpacks it,
// beside `7zz a -t7z -m0=lzma -mx9 -ms=on` and `7zz x` on the same tree in the same run. Both
// unpack the archive we wrote. Prints sizes, times and ratios against the targets (our archive
// at most 3% larger than 7zz's; our unpacking at least 0.9x 7zz's speed).
// The files live in VX_BENCH_DIR, else /dev/shm when it can be written, else the temporary
// folder. VX_BENCH_SIZE_MB changes the tree's size.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#include "I7zCompress.h"
#include "I7zExtract.h"

namespace {

struct Env {
  QTemporaryDir* dir = nullptr;
  QString tree;
  qint64 treeBytes = 0;
  std::map<std::string, double> seconds;
  std::map<std::string, qint64> archiveBytes;
};

Env& env() {
  static Env e;
  return e;
}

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

bool writeTree(const QString& dir, qint64 total) {
  QRandomGenerator random(64);
  qint64 written = 0;
  for (int i = 0; written < total; ++i) {
    // Three files of text to one of random bytes, from 4 KiB to 2 MiB.
    const qint64 size = qMin<qint64>(total - written, 4096 + random.bounded(2 << 20));
    const QString path =
        QString("%1/group%2/sub%3/file%4.%5").arg(dir).arg(i % 7).arg(i % 3).arg(i).arg(i % 4 ? "txt" : "bin");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(i % 4 ? textLike(random, size) : randomBytes(random, size));
    written += size;
  }
  env().treeBytes = written;
  return true;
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

int run7zz(const QStringList& arguments, const QString& workingDir) {
  QProcess p;
  p.setWorkingDirectory(workingDir);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start("7zz", arguments);
  if (!p.waitForStarted() || !p.waitForFinished(-1)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Runs step once per iteration, timing it; the last run's seconds are kept under name.
template <typename Step>
void timed(benchmark::State& state, const std::string& name, Step step) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    if (!step()) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
    const double s = timer.nsecsElapsed() / 1e9;
    state.SetIterationTime(s);
    env().seconds[name] = s;
  }
  state.SetBytesProcessed(state.iterations() * env().treeBytes);
}

QString archiveOf(const char* who) { return env().dir->path() + "/" + who + ".7z"; }

void BM_OurPack(benchmark::State& state) {
  timed(state, "our pack", [] {
    I7zCompress* compress = Create7zCompress();
    compress->SetRoot(env().tree.toStdWString().c_str());
    bool ok = compress->AddFolder(env().tree.toStdWString().c_str()) == S_OK &&
              compress->Compress(archiveOf("ours").toStdWString().c_str()) == S_OK;
    compress->Release();
    env().archiveBytes["ours"] = QFileInfo(archiveOf("ours")).size();
    return ok;
  });
}
BENCHMARK(BM_OurPack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_7zzPack(benchmark::State& state) {
  timed(state, "7zz pack", [] {
    QFile::remove(archiveOf("peer"));
    const bool ok = run7zz({"a", "-t7z", "-m0=lzma", "-mx9", "-ms=on", archiveOf("peer"), "."}, env().tree) == 0;
    env().archiveBytes["7zz"] = QFileInfo(archiveOf("peer")).size();
    return ok;
  });
}
BENCHMARK(BM_7zzPack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OurUnpack(benchmark::State& state) {
  const QString out = env().dir->path() + "/ours-out";
  timed(state, "our unpack", [&out] {
    QDir(out).removeRecursively();
    QFile archive(archiveOf("ours"));
    if (!archive.open(QIODevice::ReadOnly)) return false;
    const uchar* view = archive.map(0, archive.size());
    I7zExtract* extract = Create7zExtract();
    const bool ok =
        view && extract->ExtractToFolder(view, static_cast<int>(archive.size()), out.toStdWString().c_str()) == S_OK;
    extract->Destroy();
    return ok;
  });
  if (!sameTree(env().tree, out)) state.SkipWithError("our unpacked tree differs");
  QDir(out).removeRecursively();
}
BENCHMARK(BM_OurUnpack)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_7zzUnpack(benchmark::State& state) {
  const QString out = env().dir->path() + "/peer-out";
  timed(state, "7zz unpack", [&out] {
    QDir(out).removeRecursively();
    return run7zz({"x", "-y", "-o" + out, archiveOf("ours")}, env().dir->path()) == 0;
  });
  if (!sameTree(env().tree, out)) state.SkipWithError("7zz's unpacked tree differs");
  QDir(out).removeRecursively();
}
BENCHMARK(BM_7zzUnpack)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void report() {
  Env& e = env();
  const double mib = e.treeBytes / 1048576.0;
  std::printf("\ntree: %.1f MiB\n", mib);
  for (const auto& s : e.seconds)
    std::printf("%-11s %8.2f s  %7.1f MiB/s\n", s.first.c_str(), s.second, mib / s.second);
  const qint64 ours = e.archiveBytes["ours"], peer = e.archiveBytes["7zz"];
  if (ours > 0 && peer > 0) {
    const double size = double(ours) / double(peer);
    std::printf("archive: ours %lld bytes, 7zz %lld bytes, ours/7zz %.4f (target <= 1.03: %s)\n",
                static_cast<long long>(ours), static_cast<long long>(peer), size, size <= 1.03 ? "met" : "missed");
  }
  if (e.seconds.count("our unpack") && e.seconds.count("7zz unpack")) {
    const double speed = e.seconds["7zz unpack"] / e.seconds["our unpack"];
    std::printf("unpack speed: ours/7zz %.3f (target >= 0.9: %s)\n", speed, speed >= 0.9 ? "met" : "missed");
  }
  if (e.seconds.count("our pack") && e.seconds.count("7zz pack")) {
    std::printf("pack speed: ours/7zz %.3f (reported only: libarchive's LZMA encoder runs on one thread)\n",
                e.seconds["7zz pack"] / e.seconds["our pack"]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QString base = qEnvironmentVariable("VX_BENCH_DIR");
  if (base.isEmpty()) base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
  env().dir = new QTemporaryDir(base + "/vexo-7z-bench-XXXXXX");
  bool ok = false;
  const qint64 mb = qEnvironmentVariableIntValue("VX_BENCH_SIZE_MB", &ok);
  env().tree = env().dir->path() + "/tree";
  if (!env().dir->isValid() || !writeTree(env().tree, (ok && mb > 0 ? mb : 64) << 20)) {
    std::fprintf(stderr, "cannot write the tree below %s\n", qPrintable(base));
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report();
  delete env().dir;
  return 0;
}
