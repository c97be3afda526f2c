#pragma once

#include <QList>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QString>
#include <deque>
#include <string>

#include "framework/base/OwnerGate.h"
#include "framework/storage/StorageBase.h"
#include "framework/vxCommonGlobal.h"

// One cached report: a GET of url with the query text data.
struct VXCOMMON_EXPORT VxReportData {
  bool isPost = false;
  QString url;
  QString data;
};

// Statistics reports sent as GET requests. A new report that fails is kept in a file-backed
// cache and sent again at the next set-up; each one that then succeeds leaves the cache.
// A core may be destroyed at any time: a resend pass or a reply still to come then does nothing.
class VXCOMMON_EXPORT VxReportCore : public StorageBase {
 public:
  static VxReportCore* getInstance();

  VxReportCore();
  ~VxReportCore() override;

  // Opens the cache (folder and file name; "report4Pet.dat" when the name is empty) and starts
  // sending the cached reports again. The three numbers are kept.
  void initPath(QString folder, QString strCacheFileName, int a, int b, int c);
  // Sends url with the query prefix + query; body is not sent. Always true.
  bool report4Immediate(QString url, QString query, QString body, QString prefix);

  std::string getAppStartGuid();
  std::string getPageStartGuid();

 protected:
  QString getXmlStorageDir() override;
  QString getXmlStorageFileName() override;

 private:
  VxReportCore(const VxReportCore&) = delete;
  VxReportCore& operator=(const VxReportCore&) = delete;

  bool report(QString url, QString query, QString body, int n, bool fromCache);
  // The resend pass over the cache.
  void report4Cache();
  void insert(QString url, QString data, bool isPost);
  void clear(QString data);
  void initList();
  void initGuid();
  QString getStrDataList();
  QList<QSharedPointer<VxReportData>> getList4ReportData();
  void addParamsToUrl(QString& url, QString params);

  // Sends queued cached reports while fewer than the resend window are under way.
  void resendNext(bool finishedOne);

  QString m_cacheFolder;
  QString m_cacheFileName;
  QRecursiveMutex m_listLock;
  QList<QSharedPointer<VxReportData>> m_list;
  int m_value1;
  int m_value2;
  int m_value3;
  std::string m_appStartGuid;
  std::string m_pageStartGuid;

  bool m_pathInited = false;
  // The resend pass: cached reports still to send and how many are under way (list lock).
  std::deque<QSharedPointer<VxReportData>> m_resendQueue;
  int m_resendInFlight = 0;
  int m_resendWindow = 1;
  // The queued resend pass and the reply handlers reach the core through this gate, which the
  // destructor closes first.
  OwnerGate<VxReportCore> m_gate{this};
};
