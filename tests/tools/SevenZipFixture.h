#pragma once
// Files, trees, archives built item by item, and the 7zz peer, for the 7z tests.

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "SevenZipStreams.h"
#include "support/TestEnv.h"

namespace vxtest {

// What one run of vexoTools gave: its exit code (-1 when it did not end in time, -2 when it crashed) and output.
struct ToolRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

class SevenZipTest : public PlatformRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A folder below the test's root (made).
  QString folder(const QString& name) const;

  static void write(const QString& path, const QByteArray& content);
  static QByteArray read(const QString& path);  // "<missing>" when it cannot be read
  static bool exists(const QString& path);
  static std::wstring w(const QString& s) { return s.toStdWString(); }

  // Every file and folder below dir: relative path -> content (folders: "<dir>").
  static QMap<QString, QByteArray> tree(const QString& dir);
  // size bytes that do not compress, the same for the same seed.
  static QByteArray noise(int size, quint32 seed);
  // A tree of sub-folders, an empty file, non-ASCII names and bigger text and random files.
  static void writeSampleTree(const QString& dir);

  // A 7z archive of the items in their order, written by the built-in 7z writer with these settings
  // (level 1 unless given).
  static QByteArray makeArchive(const std::vector<ArchiveItem>& items, int level = 1);

  // Runs vexoTools with the arguments in workingDir (empty: this process's) and the environment given.
  static ToolRun runTools(const QStringList& arguments, const QString& workingDir = QString(),
                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

  // Runs 7zz with the arguments in workingDir (empty: this process's); returns its exit code
  // (-1 when it did not run) and its output.

  static int run7zz(const QStringList& arguments, QByteArray* output = nullptr, const QString& workingDir = QString());
};

}  // namespace vxtest
