#pragma once

#include <QObject>
#include <QString>

#include "framework/vxCommonGlobal.h"

// Raised on the library's bus when a hot-update unpack has ended, with the arguments "bool" (success) and
// "QJsonObject" (the package's description, empty after an early failure); always queued.
static const QString Evt_UnzipComplete = QString::fromUtf8("Evt_UnzipComplete");

// Unpacks a hot-update package into its release folder with vexoTools and copies its "res" folder into the
// client's data folder.
class VXCOMMON_EXPORT VexoUpgradeFileUnZipTask : public QObject {
  Q_OBJECT

 public:
  // How long the unpack waits for vexoTools before it kills the tool and fails.
  static const unsigned long kToolWaitMs = 3 * 60 * 1000;

  VexoUpgradeFileUnZipTask();
  ~VexoUpgradeFileUnZipTask() override;

  // The mark that an unpack of the package finished, written last into the release folder; it holds the
  // package's MD5.
  static constexpr const char* kUnpackedMark = ".vxunpacked";
  // The record of a copy into the data folder that has begun and not succeeded yet (in the dat folder).
  static constexpr const char* kInstallRecord = "hotinstall.dat";

  // Runs to its end before it returns; the outcome is the bus event Evt_UnzipComplete. A release folder that
  // holds packet.xml, res/upgradeConfig.json and the mark of a finished unpack of this very package is taken as
  // unpacked; any other is unpacked again, and an unpack that fails removes a folder it made. The copy into
  // the data folder is recorded while it runs.
  void exec(const QString& packagePath, const QString& releaseFolder);

  // Completes a copy that was recorded and did not succeed (the program was killed, or the copy failed) from
  // the release folder on disk, whatever the server offers now; raises Evt_UnzipComplete when there was one to
  // complete. The record stays until a copy succeeds; one whose release folder is no longer a finished unpack
  // is dropped. False when there was nothing to complete.
  bool resumeInstall();

  // Copies the source folder's visible entries into the target folder: a top-level file already present keeps
  // its old content, folders merge. Refuses a source or target tree that holds a link.
  bool hotUpdateCopy(QString source, QString target);

  // Shortens the wait for vexoTools (tests).
  void setToolWaitMs(unsigned long ms) { m_toolWaitMs = ms; }

 private:
  // Reads the release folder's description and, for a hot update, copies its res folder into the data folder
  // with the install recorded; raises the outcome.
  void install(const QString& releaseFolder, const QString& packageMd5);
  // Runs "vexoTools -e"; its exit code, 0 when it could not start or was killed after the wait.
  int runTool(const QString& packagePath, const QString& releaseFolder);

  unsigned long m_toolWaitMs = kToolWaitMs;
};
