// Each program started with no display: DISPLAY and WAYLAND_DISPLAY unset (or naming a display nobody
// serves) and no QT_QPA_PLATFORM.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "support/TestEnv.h"
#include "win/kernel.h"
#include "win/namedobjects.h"

namespace {

struct ProgramRun {
  int exitCode = -1;  // -2: crashed, -3: did not end
  QString err;
};

// One row of the table: how to start a program and how it has to end.
struct Program {
  const char* name;
  QString path;
  QStringList arguments;
  int expectedCode;
  const char* expectedErr;  // a text the standard error holds, or nullptr
};

class HeadlessTest : public vxtest::PlatformRootTest {
 protected:
  // The child inherits this process's environment minus the three display variables. An empty
  // display leaves DISPLAY unset; other text is put in its place.
  ProgramRun run(const Program& program, const QString& display) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.remove("DISPLAY");
    if (!display.isEmpty()) env.insert("DISPLAY", display);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(root());
    p.start(program.path, program.arguments);
    ProgramRun r;
    // False after 60 seconds, but also when the program could not be started, so -3 covers both.
    if (!p.waitForFinished(60000)) {
      p.kill();
      // The killed process is waited for, so it has ended before its QProcess is destroyed.
      p.waitForFinished();
      r.exitCode = -3;
    } else {
      // An exit code means something only after a normal exit, so a crash gets its own value.
      r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }
};

TEST_F(HeadlessTest, WindowlessProgramsRunAndWindowProgramsEndWithALine) {
  QDir().mkpath(root() + "/tree/sub");
  QFile file(root() + "/tree/sub/a.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("some text\n");
  // Closed so that the text is on disk before vexoTools packs the folder.
  file.close();
  // vexoUpdate meets a running instance: it makes its application object, then ends with 0.
  HANDLE instance = CreateMutexW(nullptr, FALSE, L"vexoUpdate_74B72E63-5510-4AB8-9132-A680913755E0");
  ASSERT_NE(instance, nullptr);

  const QString archive = root() + "/out.7z";
  const std::vector<Program> programs = {
      {"vexoTools", VX_TOOLS, {"-z", "--op", archive, "--rp", root() + "/tree", "--ip", root() + "/tree"}, 1, nullptr},
      {"vexoUpload", VX_UPLOAD, {"--src", "1", "--act", "77"}, 0, nullptr},
      {"vexoUpdate", VX_UPDATE, {}, 0, nullptr},
      {"vexoservice", VX_SERVICE, {"-v"}, 0, nullptr},
      {"vxBubble", VX_BUBBLE, {R"({"msg_type":23,"data":{"title":"t","content":"c"}})"}, 1, "vxBubble: no display"},
      {"vxvipHost", VX_VIP_HOST, {VX_VIP_PLUGIN, "state"}, 1, "vxvipHost: no display"},
  };
  for (const QString& display : {QString(), QString(":87")}) {
    for (const Program& program : programs) {
      SCOPED_TRACE(std::string(program.name) + " with DISPLAY=" + display.toStdString());
      // Without this, the archive from the first round would satisfy the check in the second.
      QFile::remove(archive);
      const ProgramRun r = run(program, display);
      EXPECT_EQ(r.exitCode, program.expectedCode) << r.err.toStdString();
      // This is Qt's own message when its display connection fails, so a program has to notice the
      // missing display before Qt tries to connect.
      EXPECT_FALSE(r.err.contains("could not connect to display")) << r.err.toStdString();
      if (program.expectedErr) {
        EXPECT_TRUE(r.err.contains(program.expectedErr)) << r.err.toStdString();
      }
      // The row expects exit code 1, so the archive itself is what shows that the packing was
      // done.
      if (program.path == VX_TOOLS) {
        EXPECT_TRUE(QFile::exists(archive));
      }
    }
  }
  // Held until both rounds are over, because each vexoUpdate start has to find the mutex in place.
  CloseHandle(instance);
}

}  // namespace
