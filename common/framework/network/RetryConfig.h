#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

// The master and backup hosts of one host.
struct RetryHost {
  QString master;      // replaces the scheme and host of the request URL; empty when not given
  QList<QUrl> backup;  // in the order given
};

// The backup-host retry configuration held by NetworkMgr.
struct RetryConfig {
  int mainHostTimeout = 2;    // kept; not read
  int chemestatus = 0;        // kept; not read
  int retryStatus = 0;        // 1: add the backup-host URLs
  int retryInterval = 2;      // kept; not read (a retry starts at once)
  int backupHostTimeout = 2;  // kept; not read (every attempt has the record's own time limit)
  int masterStatus = 0;       // 1: add the master-host URL
  // "scheme://host", lower case, to its entry.
  QMap<QString, QSharedPointer<RetryHost>> retryHosts;
};
