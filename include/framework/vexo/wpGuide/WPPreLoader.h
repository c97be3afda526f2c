#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "framework/vxCommonGlobal.h"

class QTimer;
class WPRequest;
struct RequestTask;

// Progress of the library download; read, never signalled.
enum WPPreLoaderDownState : int {
  DownStateIdle = 0,         // no pre-load answer handled yet
  DownStateConfigError = 1,  // the answer was unusable (failed request, bad answer, no digest or address)
  DownStateDownloading = 2,  // a download was started (stays so when the network layer refused it)
  DownStateFailed = 3,       // the download failed or its file had another digest; the file was removed
  DownStateReady = 4,        // the file on disk has the configured digest
};

// Progress of the installation; every change is signalled by stateChange.
enum WPPreLoaderInstallState : int {
  InstallStateIdle = 0,        // nothing requested
  InstallStateFailed = 1,      // neither the service nor the administration program took it
  InstallStateInstalling = 2,  // handed off; polling runs
  InstallStateInstalled = 3,   // polling found the wallpaper product installed
  InstallStateTimeout = 4,     // the polls ran out
};

// Keeps the wallpaper product's library "wp/wallpaper.dll" in the client's data folder current, hands its
// installation and its desktop integration to privileged programs, polls until the product is installed, and
// stores the guide's show limits in the global store. Used on the thread that owns NetworkMgr.
//
// Privileged programs get the library only after its MD5 has been checked again against the digest that it was
// last accepted for, and never without a data folder.
class VXCOMMON_EXPORT WPPreLoader : public QObject {
  Q_OBJECT

 public:
  // The process's instance, kept until process exit.
  static WPPreLoader* getInstance();

  WPPreLoader();
  ~WPPreLoader() override;

  // Asks for the pre-load configuration (and downloads the library when the file on disk differs), then for the
  // show rule. Looks at no state: called while a download runs, it starts over.
  void checkUpdate();
  void requestVodTabRule();
  // Hands the library's installation to the update service (message 19), else to the administration program.
  // True when one of them took it; then the install state is 2 and the polls (re)start.
  bool install();
  // Hands the desktop integration over likewise (message 20); changes no state.
  bool addToDesk();

  WPPreLoaderDownState getDownloadState();
  void setDownloadState(WPPreLoaderDownState state);
  WPPreLoaderInstallState getInstallState();
  // Emits stateChange before storing, and only for a change.
  void setInstallState(WPPreLoaderInstallState state);
  QString getFilePath();

 signals:
  // {"event":"WallPaperInstallStateChangeEvent","state":n} for the new install state n.
  void stateChange(QString params);

 private slots:
  void onPolling();

 private:
  void downloadFile(QString url, QString md5);
  bool startAdminToolExe(std::string& cmd);
  void startPolling();
  void onPreLoadConf(const QString& text);
  void onDownloadFinished(const RequestTask& result, const QString& md5);
  // True when the library file's MD5 is `md5` (letter case aside).
  bool fileMatches(const QString& md5);
  // The file matches the digest it was last accepted for.
  bool fileStillAccepted();

  QString m_filePath;  // empty without a data folder
  WPPreLoaderDownState m_downloadState = DownStateIdle;
  WPPreLoaderInstallState m_installState = InstallStateIdle;
  int m_pollCount = 0;
  QTimer* m_pollTimer = nullptr;
  WPRequest* m_request = nullptr;
  quint64 m_downloadRequestId = 0;
  bool m_downloading = false;  // the latest download has not delivered its result yet
  QString m_acceptedMd5;  // the configured digest the file last matched
};
