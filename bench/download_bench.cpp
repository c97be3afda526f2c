// A 1 GiB file served by nginx on 127.0.0.1: the multi-part download in ten parts and the single-stream download
// beside `curl` and `aria2c -x10 -s10` on the same file in the same run. A second case serves 200 MiB at 4 MiB/s
// per connection (nginx `limit_rate`), as servers and CDNs often do: the multi-part download in ten parts beside
// `aria2c -x10 -s10` again. Every download runs in a process of its own, so that its peak resident memory is its
// own. The time of a tool is its process from start to exit; the time of ours is the request from addRequest to
// its result (the host program starts once, not per download).
// The files live in VX_BENCH_DIR, else /dev/shm when it can be written, else the temporary folder.
// VX_BENCH_SIZE_MB changes the size of the first file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/NetworkReply.h"
#include "support.h"

// POSIX leaves this declaration to the program; runChild passes it on so that the children inherit
// the environment.
extern char** environ;

namespace {

// At 4 MiB/s one connection needs 50 seconds for these 200 MiB, while ten connections with 20 MiB
// each need about 5, so this case shows how well the parts are used in parallel.
constexpr qint64 kLimitedSize = 200LL * 1024 * 1024;

// State shared by the whole parent process: setUp fills it, the benchmarks read it and add their
// peaks, and tearDown releases the server and the folder. The child process does not use it.
struct Env {
  // Owned through a plain pointer so that tearDown can delete the folder at a chosen moment, after
  // nginx has stopped, although Env itself lives until the process exits.
  QTemporaryDir* dir = nullptr;
  QString root;
  QString url;
  qint64 size = 0;
  QString limitedUrl;  // the same server, 4 MiB/s per connection
  QProcess nginx;
  // Absolute path of this program, which is started again with --child for each of our downloads.
  std::string self;
  // Highest peak of each benchmark over its iterations, by benchmark name.
  std::map<std::string, long> peakKiB;
};

Env& env() {
  static Env e;
  return e;
}

// Runs argv to its end; returns the exit status and the child's peak resident memory in KiB.
int runChild(const std::vector<std::string>& args, long* peakKiB) {
  // The pointers refer to the strings in args, which outlive the call, and the list must end with
  // a null pointer for posix_spawnp.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is discarded, which keeps the tools' text out of the results; error
  // messages still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Returns an error number rather than setting errno. When the program cannot be started, the
  // function returns -1 and leaves *peakKiB as it was.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, whereas getrusage with RUSAGE_CHILDREN would give
  // the largest peak of all children waited for so far.
  if (wait4(pid, &status, 0, &usage) < 0) return -1;
  *peakKiB = usage.ru_maxrss;
  // A child ended by a signal has no exit status and counts as -1, so callers need to test only
  // for zero.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `timeFile`: where the child writes the seconds of its download; empty: the child's run time counts.
void runTool(benchmark::State& state, const std::string& name, const std::vector<std::string>& args,
             const QString& target, qint64 size, const QString& timeFile = QString()) {
  Env& e = env();
  long peak = 0;
  for (auto _ : state) {
    // Removed before the clock starts, so that each iteration writes a new file and a leftover of
    // the right size cannot pass the check below.
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    const int rc = runChild(args, &peak);
    double seconds = timer.nsecsElapsed() / 1e9;
    if (!timeFile.isEmpty()) {
      QFile f(timeFile);
      // A missing or unreadable time file gives 0 seconds, which the check below treats as a
      // failure.
      seconds = f.open(QIODevice::ReadOnly) ? f.readAll().toDouble() : 0.0;
    }
    // A download counts only if the process succeeded, the file has exactly the expected length
    // and the time is positive.
    if (rc != 0 || QFileInfo(target).size() != size || seconds <= 0) {
      state.SkipWithError((name + " failed").c_str());
      // SkipWithError only marks the run as failed; the loop has to be left explicitly.
      break;
    }
    state.SetIterationTime(seconds);
    e.peakKiB[name] = std::max(e.peakKiB[name], peak);
  }
  // The folder may be in memory under /dev/shm, so the space is given back before the next
  // benchmark writes its own copy.
  QFile::remove(target);
  // One item is one byte here, so a time per item is a time per byte and stays comparable between
  // the two file sizes.
  state.SetItemsProcessed(state.iterations() * size);
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["peak_MiB"] = double(e.peakKiB[name]) / 1024.0;
}

// The order must match what childDownload reads: kind in argv[2], URL in argv[3], target folder in
// argv[4] and time file in argv[5].
std::vector<std::string> ourDownload(const char* kind, const QString& url, const char* folder) {
  const std::string root = env().root.toStdString();
  return {env().self, "--child", kind, url.toStdString(), root + "/" + folder, root + "/t"};
}

// Ten connections per server and ten splits match the nPartCount of our download. The output name
// is fixed and renaming is off, so runTool finds the result as big.bin for either URL.
std::vector<std::string> aria2c(const QString& url) {
  return {"aria2c", "-x10", "-s10", "--quiet=true", "--allow-overwrite=true", "--file-allocation=none",
          "--auto-file-renaming=false", "-d", env().root.toStdString() + "/aria", "-o", "big.bin", url.toStdString()};
}

void BM_MTDownload10(benchmark::State& state) {
  Env& e = env();
  runTool(state, "BM_MTDownload10", ourDownload("mt", e.url, "mt"), e.root + "/mt/big.bin", e.size, e.root + "/t");
}
// Without UseManualTime the seconds given to SetIterationTime would not be the reported time. The
// iteration count is fixed at three, so a slow download is not repeated until a minimum time is
// reached.
BENCHMARK(BM_MTDownload10)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Aria2c10(benchmark::State& state) {
  Env& e = env();
  runTool(state, "BM_Aria2c10", aria2c(e.url), e.root + "/aria/big.bin", e.size);
}
BENCHMARK(BM_Aria2c10)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SingleDownload(benchmark::State& state) {
  Env& e = env();
  runTool(state, "BM_SingleDownload", ourDownload("single", e.url, "single"), e.root + "/single/big.bin", e.size,
          e.root + "/t");
}
BENCHMARK(BM_SingleDownload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Curl(benchmark::State& state) {
  Env& e = env();
  QDir().mkpath(e.root + "/curl");
  // With -f curl exits with an error on an HTTP failure instead of saving the error page, so
  // runTool sees the failure in the exit status.
  runTool(state, "BM_Curl", {"curl", "-s", "-f", "-o", e.root.toStdString() + "/curl/big.bin", e.url.toStdString()},
          e.root + "/curl/big.bin", e.size);
}
BENCHMARK(BM_Curl)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MTDownload10Limited(benchmark::State& state) {
  Env& e = env();
  // The target is big.bin here too, because the child uses that name whatever the URL; only the
  // expected size differs.
  runTool(state, "BM_MTDownload10Limited", ourDownload("mt", e.limitedUrl, "mt"), e.root + "/mt/big.bin",
          kLimitedSize, e.root + "/t");
}
BENCHMARK(BM_MTDownload10Limited)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Aria2c10Limited(benchmark::State& state) {
  Env& e = env();
  runTool(state, "BM_Aria2c10Limited", aria2c(e.limitedUrl), e.root + "/aria/big.bin", kLimitedSize);
}
BENCHMARK(BM_Aria2c10Limited)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// One download through the framework, in this process; exit code 0 on success, its seconds in argv[5].
int childDownload(int argc, char** argv) {
  // argv[5] is needed, so there must be six arguments. The code 2 tells a wrong call from a failed
  // download, which gives 1.
  if (argc < 6) return 2;
  QCoreApplication app(argc, argv);
  // Drops all Qt log output of the child; a failed download is reported through fprintf below
  // instead.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  MThreadManager::getInstance();
  NetworkMgr::initialize();
  RequestTask task;
  // Any kind other than "mt" selects the single-stream download.
  task.nType = QString(argv[2]) == "mt" ? MTDownload : Download;
  task.url = QUrl(QString::fromLocal8Bit(argv[3]));
  task.strRequestArg = QString::fromLocal8Bit(argv[4]);
  task.strFileName = "big.bin";
  task.nPartCount = 10;
  task.nTimeoutSec = 600;
  task.bOverwriteFile = true;
  task.bUseBackupHosts = false;
  // Starts as a failure, so the child reports success only after a result with bSuccess has
  // arrived.
  int code = 1;
  QElapsedTimer timer;
  // Started after the application and the network manager are set up, so their start-up is not
  // part of the measured time.
  timer.start();
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
  if (!reply) return 1;
  // The direct connection runs the lambda at the moment of the signal, so no event queue delay
  // enters the time. It captures locals by reference, which stay valid because app.exec() below
  // does not return until the exit call.
  QObject::connect(reply, &NetworkReply::requestFinished, reply, [&](const RequestTask& r) {
    code = r.bSuccess ? 0 : 1;
    QFile out(QString::fromLocal8Bit(argv[5]));
    // Also written after a failure, but then the non-zero exit code makes runTool reject the run.
    if (out.open(QIODevice::WriteOnly)) out.write(QByteArray::number(timer.nsecsElapsed() / 1e9, 'f', 6));
    if (!r.bSuccess) std::fprintf(stderr, "download failed: %d %s\n", r.httpStatusCode, qPrintable(r.strError));
    QCoreApplication::exit(code);
  }, Qt::DirectConnection);
  app.exec();
  NetworkMgr::unInitialize();
  return code;
}

quint16 freePort() {
  QTcpServer probe;
  // Port 0 lets the system choose a free port. The probe stops listening when it goes out of
  // scope, which leaves the port for nginx to bind.
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Writes size bytes in blocks of 4 MiB; the fixed seed gives the same content on every run. A
// failed or short write returns false.
bool writeRandomFile(const QString& path, qint64 size, quint32 seed) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray block(4 << 20, Qt::Uninitialized);
  QRandomGenerator gen(seed);
  for (qint64 done = 0; done < size; done += block.size()) {
    // fillRange counts 32-bit values, not bytes, hence the division by 4.
    gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    // Cuts the last block to what remains: for 6 MiB the loop writes 4 MiB and then 2 MiB.
    const qint64 n = qMin<qint64>(block.size(), size - done);
    if (file.write(block.constData(), n) != n) return false;
  }
  return true;
}

// Each step needs the one before it: folder, files, configuration, server, then a connection test.
// It returns false at the first failure and leaves the clean-up to tearDown.
bool setUp(const char* argv0) {
  Env& e = env();
  e.self = QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath().toStdString();
  QString base = qEnvironmentVariable("VX_BENCH_DIR");
  if (base.isEmpty()) base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
  e.dir = new QTemporaryDir(base + "/vexo-dl-bench-XXXXXX");
  if (!e.dir->isValid()) return false;
  e.root = e.dir->path();
  // nginx's workers may run as another user: they must reach the served file.
  QFile::setPermissions(e.root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup);
  for (const char* d : {"www", "mt", "single", "aria", "curl", "nginx"}) QDir().mkpath(e.root + "/" + d);

  bool ok = false;
  const qint64 mb = qEnvironmentVariableIntValue("VX_BENCH_SIZE_MB", &ok);
  // An unset, non-numeric or non-positive value falls back to 1024 MiB, while a value of 6 gives
  // 6291456 bytes.
  e.size = (ok && mb > 0 ? mb : 1024) * 1024 * 1024;
  if (!writeRandomFile(e.root + "/www/big.bin", e.size, 42) ||
      !writeRandomFile(e.root + "/www/limited.bin", kLimitedSize, 43))
    return false;

  // With a list of folders given, findExecutable searches only those and not PATH.
  const QString nginx = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/bin"});
  if (nginx.isEmpty()) {
    std::fprintf(stderr, "nginx is not installed (Debian package nginx-light)\n");
    return false;
  }
  const quint16 port = freePort();
  const QString prefix = e.root + "/nginx";
  QFile conf(prefix + "/nginx.conf");
  if (!conf.open(QIODevice::WriteOnly)) return false;
  // Logs, the pid file and all temporary paths lie in the benchmark's own folder, so nginx does
  // not need its system folders. The limit applies to limited.bin alone and to each connection
  // separately.
  conf.write(QString("worker_processes 2;\n"
                     "error_log %1/error.log;\n"
                     "pid %1/nginx.pid;\n"
                     "events { worker_connections 256; }\n"
                     "http {\n"
                     "  access_log off;\n"
                     "  sendfile on;\n"
                     "  tcp_nopush on;\n"
                     "  client_body_temp_path %1/body; proxy_temp_path %1/proxy; fastcgi_temp_path %1/fcgi;\n"
                     "  uwsgi_temp_path %1/uwsgi; scgi_temp_path %1/scgi;\n"
                     "  server {\n"
                     "    listen 127.0.0.1:%2; root %3;\n"
                     "    location = /limited.bin { limit_rate 4m; }\n"
                     "  }\n"
                     "}\n")
                 .arg(prefix)
                 .arg(port)
                 .arg(e.root + "/www")
                 .toUtf8());
  // Flushes the text to disk; nginx reads the file as soon as it starts.
  conf.close();
  e.nginx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // "daemon off;" keeps nginx in the foreground, so the process held by QProcess is the server
  // itself and tearDown can stop it.
  e.nginx.start(nginx, {"-p", prefix, "-c", prefix + "/nginx.conf", "-g", "daemon off;"});
  if (!e.nginx.waitForStarted(5000)) return false;
  e.url = QString("http://127.0.0.1:%1/big.bin").arg(port);
  e.limitedUrl = QString("http://127.0.0.1:%1/limited.bin").arg(port);
  // A started process does not listen at once, so the port is tried up to 100 times. With at most
  // 100 ms for a connection and a 50 ms pause, that is about 15 seconds at the longest.
  for (int i = 0; i < 100; ++i) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (s.waitForConnected(100)) return true;
    QThread::msleep(50);
  }
  return false;
}

// Also works after a set-up that stopped half-way: a server that was not started is skipped, and
// deleting a null folder pointer does nothing.
void tearDown() {
  Env& e = env();
  if (e.nginx.state() != QProcess::NotRunning) {
    e.nginx.terminate();
    // nginx gets 5 seconds to end by itself before it is killed; the second wait collects the
    // killed process.
    if (!e.nginx.waitForFinished(5000)) e.nginx.kill();
    e.nginx.waitForFinished(2000);
  }
  // Deleting the object removes the folder with all its files, so it comes after nginx, which
  // keeps its logs and pid file there, has been stopped.
  delete e.dir;
  e.dir = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first: a child needs neither files nor a server of its own, and it creates its own
  // QCoreApplication, of which a process may have only one.
  if (argc > 1 && std::string(argv[1]) == "--child") return childDownload(argc, argv);
  QCoreApplication app(argc, argv);
  if (!setUp(argv[0])) {
    std::fprintf(stderr, "benchmark set-up failed\n");
    tearDown();
    return 1;
  }
  // Our download comes first in each pair, followed by the tool that fetches the same file.
  const int rc = vxbench::runAndCompare(argc, argv,
                                        {{"BM_MTDownload10", "BM_Aria2c10"},
                                         {"BM_SingleDownload", "BM_Curl"},
                                         {"BM_MTDownload10Limited", "BM_Aria2c10Limited"}});
  const Env& e = env();
  for (const auto& p : e.peakKiB) std::printf("peak resident memory %s: %.1f MiB\n", p.first.c_str(), p.second / 1024.0);
  // Called while app still exists, since stopping nginx goes through QProcess.
  tearDown();
  return rc;
}
