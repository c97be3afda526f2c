#pragma once

#include <QString>
#include <string>

#include "framework/vxCommonGlobal.h"

class XmlStorage;

// Base of the persisted key-value stores: the subclass names the folder and the file; values
// are strings under string keys, read from memory and saved on the task threads.
class VXCOMMON_EXPORT StorageBase {
 public:
  StorageBase();
  // Copies share the one document of the store.
  StorageBase(const StorageBase& other);
  StorageBase& operator=(const StorageBase& other);
  virtual ~StorageBase();

  // Opens the store; subclasses call the base first, then set their own defaults.
  virtual void init();

  QString getValue(const QString& key, const QString& defaultValue);
  std::string getValue(const std::string& key, const std::string& defaultValue);
  void setValue(const QString& key, const QString& value);
  void setValue(const std::string& key, const std::string& value);

 protected:
  virtual QString getXmlStorageDir() = 0;
  virtual QString getXmlStorageFileName() = 0;

 private:
  void releaseStorage();

  XmlStorage* m_xmlStorage;
  bool m_bInited;
};
