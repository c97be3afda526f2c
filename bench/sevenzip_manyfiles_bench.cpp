// Packs a tree of many small files (a log folder as the feedback upload sends it) with our 7z
// compressor, as -z does, and with 7zz at the same settings, in the same run:
//   7zz a -t7z -m0=LZMA -mx9 -md=64m -mfb=256 -ms=on -mmt=4
// VX_BENCH_FILES (default 100000) sets the number of files, 100 to a folder, 200 to 1,200 bytes
// of log-like text each. Prints files per second for both and ours/7zz (goal: at least 0.5, our
// time within twice 7zz's). The tree lives in VX_BENCH_DIR, else /dev/shm when it can be written,
// else the temporary folder.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "I7zCompress.h"
#include "support.h"

namespace {

int fileCount() {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("VX_BENCH_FILES", &ok);
  return ok && n > 0 ? n : 100000;
}

struct Tree {
  std::unique_ptr<QTemporaryDir> work;
  QString input;  // the folder packed, below work
  int files = 0;
};

// The tree, made once for both sides.
const Tree& tree() {
  static const Tree made = [] {
    Tree t;
    QString base = qEnvironmentVariable("VX_BENCH_DIR");
    if (base.isEmpty()) base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
    t.work = std::make_unique<QTemporaryDir>(base + "/vx-manyfiles-XXXXXX");
    t.input = t.work->path() + "/logs";
    t.files = fileCount();
    QRandomGenerator random(55);
    static const char* const kWords[] = {"request", "segment", "player", "buffer", "quality", "error", "retry", "ok"};
    for (int i = 0; i < t.files; ++i) {
      const QString folder = QString("%1/d%2").arg(t.input).arg(i / 100, 4, 10, QChar('0'));
      if (i % 100 == 0) QDir().mkpath(folder);
      QByteArray text;
      const int size = 200 + static_cast<int>(random.bounded(1000));
      while (text.size() < size) {
        text += QByteArray::number(1700000000 + i) + " " + kWords[random.bounded(8)] + " " +
                QByteArray::number(random.bounded(100000)) + "\n";
      }
      QFile f(QString("%1/f%2.log").arg(folder).arg(i));
      if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) std::abort();
    }
    return t;
  }();
  return made;
}

void BM_ManyFilesOurs(benchmark::State& state) {
  const Tree& t = tree();
  const QString archive = t.work->path() + "/ours.7z";
  for (auto _ : state) {
    QFile::remove(archive);
    I7zCompress* compress = Create7zCompress();
    compress->SetRoot(t.work->path().toStdWString().c_str());
    const bool ok = compress->AddFolder(t.input.toStdWString().c_str()) == S_OK &&
                    compress->Compress(archive.toStdWString().c_str()) == S_OK;
    compress->Release();
    if (!ok) state.SkipWithError("our pack failed");
  }
  state.SetItemsProcessed(state.iterations() * t.files);
  state.counters["archive_bytes"] = static_cast<double>(QFileInfo(archive).size());
}

void BM_ManyFiles7zz(benchmark::State& state) {
  const Tree& t = tree();
  const QString archive = t.work->path() + "/peer.7z";
  for (auto _ : state) {
    QFile::remove(archive);
    QProcess p;
    p.setWorkingDirectory(t.work->path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("7zz", {"a", "-t7z", "-m0=LZMA", "-mx9", "-md=64m", "-mfb=256", "-ms=on", "-mmt=4", archive, "logs"});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) state.SkipWithError("7zz failed or is missing");
  }
  state.SetItemsProcessed(state.iterations() * t.files);
  state.counters["archive_bytes"] = static_cast<double>(QFileInfo(archive).size());
}

BENCHMARK(BM_ManyFilesOurs)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFiles7zz)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::printf("%d files, 7zz a -t7z -m0=LZMA -mx9 -md=64m -mfb=256 -ms=on -mmt=4 beside our compressor\n",
              fileCount());
  return vxbench::runAndCompare(argc, argv, {{"BM_ManyFilesOurs", "BM_ManyFiles7zz"}});
}
