// The main of every fuzz target.
//   <target> -vx_seeds=DIR    writes the target's seed corpus into DIR (run at build time)
//   <target> ARGS...          VX_FUZZ builds: libFuzzer with these arguments
//                             other builds: runs every file given, or found below a folder given, as one input
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzTarget.h"
#include "support/TestEnv.h"

#ifdef VX_FUZZ_ENGINE
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*callback)(const uint8_t* data, size_t size));
#endif

namespace {

// Files of the current input, below the process's platform root.
QString g_scratch;
bool g_scratchUsed = false;

// Qt's and the library's chatter would flood the fuzzer's output and slow every input down.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

int runOne(const uint8_t* data, size_t size) {
  if (g_scratchUsed) {
    QDir(g_scratch).removeRecursively();
    g_scratchUsed = false;
  }
  return LLVMFuzzerTestOneInput(data, size);
}

int writeSeeds(const QString& dir) {
  QDir(dir).removeRecursively();
  if (!QDir().mkpath(dir)) return 1;
  int index = 0;
  for (const QByteArray& seed : vxfuzz::seeds()) {
    QFile file(QStringLiteral("%1/seed-%2").arg(dir).arg(index++, 3, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) return 1;
  }
  return 0;
}

#ifndef VX_FUZZ_ENGINE
int replayFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(path));
    return 1;
  }
  const QByteArray input = file.readAll();
  runOne(reinterpret_cast<const uint8_t*>(input.constData()), static_cast<size_t>(input.size()));
  return 0;
}

int replay(int argc, char** argv) {
  int inputs = 0;
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith(QLatin1Char('-'))) continue;  // libFuzzer flags
    if (QFileInfo(arg).isDir()) {
      QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        failures += replayFile(it.next());
        ++inputs;
      }
    } else if (QFileInfo::exists(arg)) {
      failures += replayFile(arg);
      ++inputs;
    }
  }
  std::printf("%d inputs replayed\n", inputs);
  return failures == 0 ? 0 : 1;
}
#endif

}  // namespace

namespace vxfuzz {

QString scratchDir() {
  if (!g_scratchUsed) {
    QDir().mkpath(g_scratch);
    g_scratchUsed = true;
  }
  return g_scratch;
}

QString writeScratchFile(const QString& name, const QByteArray& content) {
  const QString path = scratchDir() + QLatin1Char('/') + name;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
    fail(__FILE__, __LINE__, "writing a scratch file");
  }
  return path;
}

void fail(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "%s:%d: expectation failed: %s\n", file, line, expression);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vxfuzz

int main(int argc, char** argv) {
  // A private platform root and home, removed at exit (also when libFuzzer ends the process with exit()).
  vxtest::initProcessEnvironment();
  g_scratch = QString::fromLocal8Bit(qgetenv("VEXO_PLATFORM_ROOT")) + QStringLiteral("/fuzz-scratch");
  qInstallMessageHandler(quietMessages);
  QCoreApplication app(argc, argv);
  const char kSeeds[] = "-vx_seeds=";
  if (argc == 2 && std::strncmp(argv[1], kSeeds, sizeof(kSeeds) - 1) == 0) {
    return writeSeeds(QString::fromLocal8Bit(argv[1] + sizeof(kSeeds) - 1));
  }
#ifdef VX_FUZZ_ENGINE
  return LLVMFuzzerRunDriver(&argc, &argv, runOne);
#else
  return replay(argc, argv);
#endif
}
