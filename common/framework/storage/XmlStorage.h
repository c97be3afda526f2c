#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class TiXmlDocument;

// The XML document behind one key-value store: reads from memory, changes applied at once
// under the store's lock, the file saved on the task threads.
class XmlStorage {
 public:
  explicit XmlStorage(const QString& path);
  // Writes a save that is still pending.
  ~XmlStorage();

  XmlStorage(const XmlStorage&) = delete;
  XmlStorage& operator=(const XmlStorage&) = delete;

  std::string getValue(const std::string& key, const std::string& defaultValue);
  QString getValue(const QString& key, const QString& defaultValue);
  void setValue(const std::string& key, const std::string& value, bool save);
  void setValue(const QString& key, const QString& value, bool save);

  // Holders that share this document (copies of one store).
  void addRef() { ++m_refs; }
  // Returns the count left; the last holder deletes the object.
  int release() { return --m_refs; }

  struct Data;

 private:
  void _init();
  void _setValue(const std::string& key, const std::string& value, bool save);

  std::shared_ptr<Data> m_data;
  std::atomic<int> m_refs{1};
};
