// The end of a process it did not choose: stop signals, a closed pipe, held partial files and children, and the
// sweep of the partial files of processes that are gone. The signals go to a probe process of our own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "support/TestEnv.h"
#include "vxplatform/local_channel.h"
#include "vxplatform/paths.h"
#include "vxplatform/process_life.h"
#include "vxplatform/testing/control.h"

namespace {

using vxtest::waitUntil;

// A process id that no process has any more.
pid_t endedPid() {
  QProcess ended;
  ended.start("true", QStringList());
  ended.waitForStarted(5000);
  // The id is read while QProcess still knows the process, since it reports 0 once the process has
  // finished. Waiting for the finish also reaps the child, so not even a zombie keeps the id.
  const pid_t pid = static_cast<pid_t>(ended.processId());
  ended.waitForFinished(5000);
  return pid;
}

// Whether the process has ended (gone, or a zombie that nobody reaps here).
bool hasEnded(pid_t pid) {
  // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means gone: a
  // refusal such as EPERM still proves that there is a process.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The command name stands in parentheses and may hold spaces or a ')' itself, so the last one is
  // searched for. In "12 (sleep) Z 1" the state letter is two characters after it.
  const int close = text.lastIndexOf(')');
  return close < 0 || text.mid(close + 2, 1) == "Z";
}

// Writes exactly one byte, which a later size check relies on. A failed assertion here leaves only
// this helper, not the test that called it.
void touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("x");
}

// An owner of 0 means that the name is not taken for a partial file. The refused rows each break
// one part of a form: no digits, process id 0, a letter among the digits, nothing before the
// marker, an id too large for pid_t, upper-case hex digits or text after the end.
TEST(PartialFileNamesTest, TheOwnerIsReadFromEitherForm) {
  struct Row {
    const char* name;
    pid_t owner;
  } rows[] = {
      {"vexoConf.ini.~4242.7", 4242},
      {"a.b.~1.1", 1},
      {".vxdownload-0123abcd-77-89abcdef.part", 77},
      {"doc.xml.~4242.", 0},
      {"doc.xml.~.7", 0},
      {"doc.xml.~0.7", 0},
      {"doc.xml.~12a.7", 0},
      {"doc.xml.~4242.7x", 0},
      {".~4242.7", 0},
      {"doc.xml.~99999999999.1", 0},
      {".vxdownload-0123abcd.part", 0},
      {".vxdownload-0123ABCD-77-89abcdef.part", 0},
      {".vxdownload-0123abcd-77-89abcdef.part.x", 0},
      {"notes.part", 0},
      {"plain.txt", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(vxplatform::partialFileOwner(row.name), row.owner);
  }
  const std::string mine = vxplatform::partialFileName("/x/doc.xml");
  EXPECT_EQ(mine.rfind("/x/doc.xml.~" + std::to_string(::getpid()) + ".", 0), 0u) << mine;
  // The owner is read from a bare file name, so the three characters of "/x/" are cut off first.
  EXPECT_EQ(vxplatform::partialFileOwner(mine.substr(3)), ::getpid());
  // A second name for the same target differs, so two saves within one process do not write to the
  // same partial file.
  EXPECT_NE(vxplatform::partialFileName("/x/doc.xml"), mine);
}

TEST(PartialFileNamesTest, TheSweepTakesWhatProcessesThatAreGoneLeftWhateverFileItWasFor) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString dead = QString::number(endedPid());
  const QString live = QString::number(::getpid());
  const QStringList gone = {"a.ini.~" + dead + ".1", "other.xml.~" + dead + ".9",
                            ".vxdownload-0123abcd-" + dead + "-89abcdef.part"};
  // These stay for different reasons: the first two belong to this running process, the third has
  // a dead owner's id but no number after it, and the last two carry no owner at all.
  const QStringList kept = {"a.ini.~" + live + ".2", ".vxdownload-0123abcd-" + live + "-00000001.part",
                            "a.ini.~" + dead, "notes.part", "a.ini"};
  for (const QString& name : gone + kept) touch(dir.filePath(name));
  // A folder under such a name, and a link, are no files of a save: the folder stays, the link itself goes.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.~" + dead + ".1"));
  ASSERT_EQ(::symlink("/etc/hostname", dir.filePath("link.~" + dead + ".1").toUtf8().constData()), 0);

  // Three files of the dead process and the link to /etc/hostname make four removals. The folder
  // is not counted.
  EXPECT_EQ(vxplatform::sweepPartialFiles(dir.path().toStdString()), gone.size() + 1);
  QStringList expected = kept + QStringList{"folder.~" + dead + ".1"};
  expected.sort();
  // The hidden entries must be listed too, because the download names start with a dot and would
  // otherwise be missing from the comparison.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name),
            expected);
  EXPECT_TRUE(QFileInfo::exists("/etc/hostname"));
  EXPECT_EQ(vxplatform::sweepPartialFiles((dir.path() + "/missing").toStdString()), 0);
}

// The probe as a process: its standard output is read line by line.
struct Probe {
  QProcess process;
  QByteArray out;

  bool start(const QString& mode, const QString& partial, int graceMs) {
    process.start(VX_PROCESS_LIFE_PROBE, {mode, partial, QString::number(graceMs)});
    return waitUntil([this] {
      out += process.readAllStandardOutput();
      return out.contains("ready ");
    }, 20000);
  }
  pid_t child() const {
    // For "ready 1234\n" the line break is at index 10, so 10 - 0 - 6 = 4 characters are taken
    // from index 6, giving 1234.
    const int at = out.indexOf("ready ");
    return static_cast<pid_t>(out.mid(at + 6, out.indexOf('\n', at) - at - 6).toInt());
  }
  bool ended(int timeoutMs = 20000) {
    return waitUntil([this] {
      // Reading goes on until the process has ended, so lines printed while it is stopping are
      // caught as well.
      out += process.readAllStandardOutput();
      return process.state() == QProcess::NotRunning;
    }, timeoutMs);
  }
};

TEST(StopSignalsTest, AStopRemovesHeldFilesStopsHeldChildrenAndEndsTheWayTheProgramSays) {
  struct Row {
    const char* mode;
    int signal;
    bool crashed;  // ended by the signal itself, not by an exit code
    int exitCode;
  } rows[] = {
      {"default", SIGTERM, true, 0},  {"default", SIGINT, true, 0},   {"default", SIGHUP, true, 0},
      {"routine", SIGTERM, false, 0}, {"routine", SIGHUP, false, 0},
      // A routine that does not end the process: the grace ends it, as the signal would.
      {"stuck", SIGTERM, true, 0},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " " + std::to_string(row.signal));
    const QString partial = dir.filePath("out.bin.part");
    Probe probe;
    // The probe prints "ready" only after it has installed its stop handling and holds both the
    // file and the child. A signal sent earlier could end it with nothing to clean up.
    ASSERT_TRUE(probe.start(row.mode, partial, 300)) << probe.out.constData();
    ASSERT_TRUE(QFileInfo::exists(partial));
    const pid_t child = probe.child();
    ASSERT_GT(child, 0);
    // Only the probe gets the signal, not its child, so the child's end below must come from the
    // probe's own cleanup.
    ASSERT_EQ(::kill(static_cast<pid_t>(probe.process.processId()), row.signal), 0);
    ASSERT_TRUE(probe.ended());
    EXPECT_FALSE(QFileInfo::exists(partial));
    // The child belongs to the probe, so this process cannot wait for it and polls its state
    // instead.
    EXPECT_TRUE(waitUntil([child] { return hasEnded(child); }, 10000)) << "child " << child;
    // QProcess reports an end by a signal as a crash. The exit code has no meaning then, so it is
    // compared only for a normal exit.
    EXPECT_EQ(probe.process.exitStatus() == QProcess::CrashExit, row.crashed);
    if (!row.crashed) EXPECT_EQ(probe.process.exitCode(), row.exitCode);
    if (std::string(row.mode) != "default")
      EXPECT_TRUE(probe.out.contains("routine " + QByteArray::number(row.signal))) << probe.out.constData();
  }
}

TEST(StopSignalsTest, AWriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
  QProcess shell;
  // head leaves after one byte, which closes the reading end while the probe still writes.
  // PIPESTATUS[0] is the probe's own status, not head's: 3 means that a write failed and was
  // reported, 4 that no write failed, and 141 (128 + 13) would be an end by SIGPIPE.
  shell.start("bash", {"-c", QString("'%1' pipe - 0 | head -c1 >/dev/null; echo \"status ${PIPESTATUS[0]}\"")
                                 .arg(VX_PROCESS_LIFE_PROBE)});
  ASSERT_TRUE(shell.waitForFinished(60000));
  EXPECT_EQ(shell.readAllStandardOutput().trimmed(), "status 3");
  EXPECT_TRUE(shell.readAllStandardError().contains("Broken pipe"));
}

// Qt reports a thread it cannot start only as a message and then waits for it: the process ends at once,
// its held files removed and its children stopped, with the reason; a start its starter watches goes on.
TEST(StopSignalsTest, AThreadQtCannotStartEndsTheProcessUnlessItsStarterWatches) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* mode : {"lost", "watched"}) {
    SCOPED_TRACE(mode);
    const bool watched = std::string(mode) == "watched";
    const QString partial = dir.filePath("out.bin.part");
    Probe probe;
    ASSERT_TRUE(probe.start(mode, partial, 300)) << probe.out.constData();
    const pid_t child = probe.child();
    // No signal is sent here: the probe ends by itself, either through the lost thread or by
    // returning from main.
    ASSERT_TRUE(probe.ended());
    const QByteArray err = probe.process.readAllStandardError();
    // Both modes depend on Qt really failing to start the thread. Without this message the checks
    // below would prove nothing, so the test stops here.
    ASSERT_TRUE(err.contains("QThread::start: Thread creation error")) << "the thread started: " << err.constData();
    EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.process.exitCode(), watched ? 0 : vxplatform::kLostThreadExit) << err.constData();
    EXPECT_EQ(probe.out.contains("went on"), watched);
    EXPECT_EQ(err.contains("a thread could not be started (QThread::start: Thread creation error"), !watched)
        << err.constData();
    // In the watched mode the probe returns normally without removing its file, and stops the
    // child itself. In the other mode both must be handled by the library before the process ends.
    EXPECT_EQ(QFileInfo::exists(partial), watched);
    EXPECT_TRUE(waitUntil([child] { return hasEnded(child); }, 10000)) << "child " << child;
    // Removes what the watched round leaves, so that no round starts with an old file.
    QFile::remove(partial);
  }
}

TEST(StopSignalsTest, AThreadCanBeStartedHere) { EXPECT_TRUE(vxplatform::threadCanStart()); }

// Restores the variables a test changes.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(std::initializer_list<const char*> names) {
    // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
    // was set is kept separately.
    for (const char* name : names) m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
  }
  // Runs also when a failed assertion leaves the test early, so changed variables do not reach
  // later tests.
  ~SavedEnvironment() {
    for (const auto& [name, value, set] : m_saved) {
      if (set) qputenv(name.c_str(), value);
      else qunsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::tuple<std::string, QByteArray, bool>> m_saved;
};

TEST(UserPathsTest, WithoutHomeTheHomeComesFromThePasswordDatabase) {
  SavedEnvironment saved({"HOME", "XDG_DATA_HOME", "VEXO_PLATFORM_ROOT"});
  const struct passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  // The entry lies in storage that a later password lookup may overwrite, so the folder is copied
  // at once.
  const std::string own = entry->pw_dir;
  struct Row {
    const char* home;  // nullptr: not set
    std::string expected;
  } rows[] = {{nullptr, own}, {"", own}, {"relative/home", own}, {"/given/home", "/given/home"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.home ? row.home : "(unset)");
    if (row.home) qputenv("HOME", row.home);
    else qunsetenv("HOME");
    EXPECT_EQ(vxplatform::homeFolder(), row.expected);
    // Both variables could direct the root elsewhere, so they are removed to let the home folder
    // alone decide it.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("VEXO_PLATFORM_ROOT");
    EXPECT_EQ(vxplatform::platformRoot(), row.expected + "/.local/share/vexo-platform");
    // A relative XDG_DATA_HOME is ignored, so the result is the same as with none.
    qputenv("XDG_DATA_HOME", "not/absolute");
    EXPECT_EQ(vxplatform::platformRoot(), row.expected + "/.local/share/vexo-platform");
  }
}

class OwnFileTest : public vxtest::PlatformRootTest {};

TEST_F(OwnFileTest, ALogFileIsOpenedOnlyWhenItIsThisUsersOwnUnderItsName) {
  const QString victim = root() + "/victim.txt";
  touch(victim);
  const QString link = root() + "/link.dat";
  ASSERT_EQ(::symlink(victim.toUtf8().constData(), link.toUtf8().constData()), 0);
  const QString dangling = root() + "/dangling.dat";
  // The link's target does not exist. An open that followed the link and created the file would
  // make it, which is checked after the loop.
  ASSERT_EQ(::symlink((root() + "/made-through-link").toUtf8().constData(), dangling.toUtf8().constData()), 0);
  const QString hard = root() + "/hard.dat";
  // The hard link is an ordinary file of this user, so neither its type nor its owner tells it
  // apart. Its link count is two.
  ASSERT_EQ(::link(victim.toUtf8().constData(), hard.toUtf8().constData()), 0);
  ASSERT_TRUE(QDir(root()).mkdir("folder.dat"));

  for (const QString& refused : {link, dangling, hard, root() + "/folder.dat", root() + "/missing/x.dat"}) {
    SCOPED_TRACE(refused.toStdString());
    // Cleared first, so that a value other than 0 afterwards comes from this call.
    errno = 0;
    EXPECT_EQ(vxplatform::openOwnFileForAppend(refused.toStdString()), -1);
    EXPECT_NE(errno, 0);
  }
  EXPECT_FALSE(QFileInfo::exists(root() + "/made-through-link"));
  // Still the one byte written at the start: no refused open has emptied or extended the file.
  EXPECT_EQ(QFileInfo(victim).size(), 1);

  const QString fresh = root() + "/fresh.dat";
  const int fd = vxplatform::openOwnFileForAppend(fresh.toStdString());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "ab", 2), 2);
  ::close(fd);
  struct stat st;
  ASSERT_EQ(::stat(fresh.toUtf8().constData(), &st), 0);
  // The new file can be read and written by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another user's file under the name is refused (as root: one given to nobody).
  if (::geteuid() == 0) {
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The same path was accepted a moment ago. Only the owner changes, so the refusal must come
    // from that.
    ASSERT_EQ(::chown(fresh.toUtf8().constData(), nobody->pw_uid, nobody->pw_gid), 0);
    errno = 0;
    EXPECT_EQ(vxplatform::openOwnFileForAppend(fresh.toStdString()), -1);
    EXPECT_EQ(errno, EPERM);
  }
}

TEST(LocalChannelTest, TheSocketNameIsThisUsersOwn) {
  SavedEnvironment saved({"XDG_RUNTIME_DIR"});
  // For user id 1000 this is "chan-1000".
  const std::string byUid = "chan-" + std::to_string(::geteuid());
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QByteArray path = runtime.path().toUtf8();
  ASSERT_EQ(::chmod(path.constData(), 0700), 0);
  qputenv("XDG_RUNTIME_DIR", path);
  EXPECT_EQ(vxplatform::userLocalSocketName("chan"), path.toStdString() + "/chan");
  // A runtime folder others may enter, a relative one, or none: the name carries the user id.
  ASSERT_EQ(::chmod(path.constData(), 0755), 0);
  // The folder is the same as before and only its mode has changed, so the permissions alone
  // decide between the path and the plain name.
  EXPECT_EQ(vxplatform::userLocalSocketName("chan"), byUid);
  qputenv("XDG_RUNTIME_DIR", "run/user");
  EXPECT_EQ(vxplatform::userLocalSocketName("chan"), byUid);
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(vxplatform::userLocalSocketName("chan"), byUid);
  // No peer can be identified on an invalid descriptor, and an unknown peer counts as foreign.
  EXPECT_FALSE(vxplatform::localPeerIsOwnUserOrRoot(-1));
}

}  // namespace
