#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "framework/vxCommonGlobal.h"

class QSettings;

// Base of the INI settings files: the subclass names the folder and the file, and every
// change is written through to the file at once. The file is replaced in one step and only by a
// complete new one: a change that cannot be saved (a full disk) is logged, stays in effect in
// memory and is saved with the next change.
class VXCOMMON_EXPORT IniCfgBase {
 public:
  IniCfgBase();
  // A copy opens its own settings object on the same file.
  IniCfgBase(const IniCfgBase& other);
  IniCfgBase& operator=(const IniCfgBase& other);
  virtual ~IniCfgBase();

 protected:
  virtual QString getIniCfgDir() = 0;
  virtual QString getIniCfgFileName() = 0;
  // Opens the file; called once by the subclass's constructor. An empty folder opens nothing.
  virtual void init();

  // Reads give the default and writes do nothing while no file is open.
  QVariant read(const QString& group, const QString& key, const QVariant& defaultValue);
  void write(const QString& group, const QString& key, const QVariant& value);
  // Removes "group/key", or a whole group given by its name alone.
  void remove(const QString& keyPath);
  QStringList readAllGroups();
  QStringList readAllKeys(const QString& group);

 private:
  // A change not in the file yet: a value set, or a key or group removed.
  struct Change {
    QString keyPath;
    QVariant value;
    bool removal;
  };
  // Saves the file with the changes not in it yet; true when none are left.
  bool saveChanges();
  // The file's values with the changes not in it yet applied.
  QMap<QString, QVariant> currentValues();

  QSettings* m_settings;
  QList<Change> m_changes;
};
