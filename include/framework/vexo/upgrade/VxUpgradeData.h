#pragma once

#include <QJsonObject>
#include <QString>

#include "framework/vxCommonGlobal.h"

// One offered client update: read from the update-check answer, completed by the package download, and
// carried to the player in its own JSON form.
class VXCOMMON_EXPORT VxUpgradeData {
 public:
  VxUpgradeData();
  VxUpgradeData(const VxUpgradeData& other);
  VxUpgradeData(VxUpgradeData&& other) noexcept;
  VxUpgradeData& operator=(const VxUpgradeData& other);
  VxUpgradeData& operator=(VxUpgradeData&& other) noexcept;
  ~VxUpgradeData();

  // Reads the update-check answer ({"code", "data": {...}}) into `data`, which must not be null. True when the
  // answer's code is 200 and it has a "data" value; the failures are logged.
  static bool parse(QString& text, VxUpgradeData* data);
  // Reads the record's own JSON form; every field is overwritten. True when the kind is not 0.
  static bool fromJson(const QJsonObject& json, VxUpgradeData* data);
  // fromJson of the text's root object; false for a text that is not JSON (the record is then untouched).
  static bool fromString(const QString& text, VxUpgradeData* data);
  // Writes the record's JSON form into `out`, all but "code".
  bool toJson(QJsonObject* out);

  int code = 0;  // the answer's status; 200 for a valid answer
  QString msg;
  int updateType = 0;  // 0 none, 1 and 3 silent installer, 2 installer with dialog, 4 hot update
  QString content;
  QString pid;               // "code" of the answer's "data"
  QString version;           // names the download folder
  QString url;               // the package; its last path element names the local file
  QString md5;               // expected package MD5 in hexadecimal, any case; empty: not checked
  QString originalData;      // the answer's "data" object as compact JSON
  QString downloadfilePath;  // the local package
  QString hotReleasefilePath;
  bool bDownloadSuceess = false;  // the package at downloadfilePath is in place and matches md5
  bool bInstalled = false;
};
