#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <functional>

#include "framework/vexo/upgrade/VxUpgradeData.h"
#include "framework/vxCommonGlobal.h"

class QTimer;
class VexoUpgradeFileUnZipTask;
struct RequestTask;

// Told before (code 0, true) and after (the attempt's code, false) each installer attempt: version, updateType as
// text, the second and the first text given to execUpgrade, the code, whether it is the call before.
typedef std::function<bool(QString, QString, QString, QString, int, bool)> UpgradeReportCallback;

// The road of one client update check: ask the update-check endpoint, keep the answer as the current record,
// reuse or download the offered package, unpack a hot update, and report each stage by a signal. Also keeps
// the stored update information "dat/upgrade.dat". Used on the main thread; only the file work of
// writeUpgradeInfo runs on a task thread.
//
// Signals of one check, in order: upgradeReqComplete, then (when the answer was valid) downloadComplete, in the
// same call when a package on disk is reused, and for a hot update unzipComplete on a later event-loop turn.
// A check the network layer refuses emits nothing.
class VXCOMMON_EXPORT VexoUpgradeLogic : public QObject {
  Q_OBJECT

 public:
  // The process's shared instance, kept until process exit.
  static VexoUpgradeLogic* getInstance();

  VexoUpgradeLogic();
  ~VexoUpgradeLogic() override;

  // Starts one update check; the answer is parsed into a fresh current record. A hot update whose copy into the
  // data folder was recorded and did not succeed is completed first, from its release folder.
  void requestUpgradeInfo();
  // Provides the package of the current record: an existing file that passes the MD5 test, else a download.
  void downloadUpgradeFile();
  // Unpacks the current record's package into its release folder, whatever its kind.
  void unzipUpgradeFile();
  // Makes a fresh default record the current one (holders of the earlier one keep it).
  void resetUpgradeInfo();
  QSharedPointer<VxUpgradeData> getUpgradeData();

  // Reads a record object into the current record; stores its indented JSON as upgrade.dat for an installer
  // kind (1, 2, 3) and deletes the file otherwise. Returns fromJson's result.
  bool initDataByRemote(const QJsonObject& json);
  // Stores the text as upgrade.dat in the background; an empty text or "null" deletes the file.
  void writeUpgradeInfo(const QString& text);
  // The content of upgrade.dat; empty when it is missing or unreadable.
  QString readLocalUpgradeInfo();

  // Result codes of one installer attempt beside 0 (handed to the update service) and 1 (started elevated).
  static const int kErrNoRecord = 10060001;
  static const int kErrNoInstaller = 10060002;
  static const int kErrPackageMissing = 10070001;
  static const int kErrShellFailed = 10070002;
  // The package no longer matches the record's MD5.
  static const int kErrPackageChanged = 10070003;

  // One attempt to start the record's installer elevated; true when it was handed to the update service or
  // started through the shell.
  bool execUpgrade(VxUpgradeData* record, QString first, QString second);
  // The same for the current record.
  bool execUpgrade(QString first, QString second);
  void setReportCallback(UpgradeReportCallback callback);
  // Starts the four-second progress display from 0: downloadProgressChange every tick, (true, 100) last.
  void startAdownloadProgress();
  void setUpgradeSuccMsg(const QString& msg);
  QString getUpgradeSuccMsg();
  // Changes the ticker's interval (tests).
  void setProgressIntervalMs(int ms) { m_progressIntervalMs = ms; }

 public slots:
  // Listener of the bus event Evt_UnzipComplete (invoked by this name).
  void handleUnzipComplete(bool bRet, QJsonObject jsObj);

 signals:
  void upgradeReqComplete(bool bRet);
  void downloadComplete(bool bRet);
  void unzipComplete(bool bRet, QJsonObject jsObj);
  void downloadProgressChange(bool complete, int nProgress);

 private slots:
  void onTimerTrigger();

 private:
  // The download folder (created when missing) and the file name of the current record's package; false with
  // either left empty when the record has no URL or there is no data folder.
  bool getDownloadFileInfo(QString& folder, QString& fileName);
  // The "release" folder beside a package.
  QString getReleaseFilePath(const QString& packagePath);
  // True when the package is an existing file whose MD5 matches the current record's (any file when it names
  // none).
  bool upgradeFileIsExists(const QString& packagePath);
  bool packageMatches(const QString& packagePath, const QString& md5);
  void handleUpgradeReqComplete(bool res);
  // Emits downloadComplete; unpacks a hot update of the record the package was provided for.
  void handleDownloadComplete(bool res, const QSharedPointer<VxUpgradeData>& record);
  void onCheckFinished(const RequestTask& result);
  int _execUpgrade_(VxUpgradeData* record);
  void onDownloadFinished(const RequestTask& result, const QSharedPointer<VxUpgradeData>& record,
                          const QString& packagePath);

  QSharedPointer<VxUpgradeData> m_upgradeData;
  QSharedPointer<VexoUpgradeFileUnZipTask> m_unzipTask;
  UpgradeReportCallback m_reportCallback;
  QTimer* m_progressTimer = nullptr;
  int m_progress = 0;
  int m_progressIntervalMs = 1000;
  QString m_upgradeSuccMsg;
  quint64 m_checkRequestId = 0;
  // A download that runs, by package path, with the records of later checks that wait for its result.
  struct RunningDownload {
    quint64 requestId = 0;
    QList<QSharedPointer<VxUpgradeData>> waiting;
  };
  QHash<QString, RunningDownload> m_downloads;
};
