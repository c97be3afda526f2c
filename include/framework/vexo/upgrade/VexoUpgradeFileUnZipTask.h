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

  // Runs to its end before it returns; the outcome is the bus event Evt_UnzipComplete. A release folder that
  // holds packet.xml and res/upgradeConfig.json is taken as unpacked; an unpack that fails removes its folder.
  void exec(const QString& packagePath, const QString& releaseFolder);

  // Copies the source folder's visible entries into the target folder: a top-level file already present keeps
  // its old content, folders merge. Refuses a source or target tree that holds a link.
  bool hotUpdateCopy(QString source, QString target);

  // Shortens the wait for vexoTools (tests).
  void setToolWaitMs(unsigned long ms) { m_toolWaitMs = ms; }

 private:
  // Runs "vexoTools -e"; its exit code, 0 when it could not start or was killed after the wait.
  int runTool(const QString& packagePath, const QString& releaseFolder);

  unsigned long m_toolWaitMs = kToolWaitMs;
};
