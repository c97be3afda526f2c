#pragma once
// The stores of the storage tests: an XML key-value store and an INI settings file on a folder and a file name
// the test gives.
#include <QString>

#include "framework/storage/IniCfgBase.h"
#include "framework/storage/StorageBase.h"

namespace storagetest {

class TestStore : public StorageBase {
 public:
  TestStore(const QString& dir, const QString& file) : m_dir(dir), m_file(file) { init(); }

 protected:
  QString getXmlStorageDir() override { return m_dir; }
  QString getXmlStorageFileName() override { return m_file; }

 private:
  QString m_dir;
  QString m_file;
};

class TestIni : public IniCfgBase {
 public:
  TestIni(const QString& dir, const QString& file) : m_dir(dir), m_file(file) { init(); }
  using IniCfgBase::read;
  using IniCfgBase::readAllGroups;
  using IniCfgBase::readAllKeys;
  using IniCfgBase::remove;
  using IniCfgBase::write;

 protected:
  QString getIniCfgDir() override { return m_dir; }
  QString getIniCfgFileName() override { return m_file; }

 private:
  QString m_dir;
  QString m_file;
};

}  // namespace storagetest
