/*
 * Keeps text values under text keys in one XML file, at the place getXmlStorageDir and
 * getXmlStorageFileName give. init must come first: until it has got through, reads and writes
 * only log an error. Afterwards they go to a reference-counted XmlStorage, which copies of the
 * store share, so a write through one copy shows in the others.
 */
#include "framework/storage/StorageBase.h"

#include "XmlStorage.h"
#include "framework/base/Log.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/PathUtil.h"
#include "win/windows.h"

StorageBase::StorageBase() : m_xmlStorage(nullptr), m_bInited(false) {}

StorageBase::StorageBase(const StorageBase& other) : m_xmlStorage(other.m_xmlStorage), m_bInited(other.m_bInited) {
  if (m_xmlStorage) m_xmlStorage->addRef();
}

StorageBase& StorageBase::operator=(const StorageBase& other) {
  if (this != &other) {
    // Taken before the old reference is dropped: if both sides already share one document, its
    // count goes 2, 3, 2.
    if (other.m_xmlStorage) other.m_xmlStorage->addRef();
    releaseStorage();
    m_xmlStorage = other.m_xmlStorage;
    m_bInited = other.m_bInited;
  }
  return *this;
}

StorageBase::~StorageBase() { releaseStorage(); }

void StorageBase::releaseStorage() {
  if (m_xmlStorage && m_xmlStorage->release() == 0) delete m_xmlStorage;
  m_xmlStorage = nullptr;
}

void StorageBase::init() {
  QString dir = getXmlStorageDir();
  if (dir.isEmpty()) return;
  PathUtil::pathAddBackslash(dir);
  if (!FileUtil::filePathIsExist(dir, true)) FileUtil::createDir(dir);

  const QString file = dir + getXmlStorageFileName();
  if (!FileUtil::filePathIsExist(file, false)) {
    const std::wstring path = file.toStdWString();
    // XmlStorage refuses to work on a file that does not exist, but gives an empty one a fresh
    // root element. CREATE_NEW fails rather than empty a file that has appeared since the check.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // On a repeated init the last holder's unsaved changes are written here, before the new
  // XmlStorage reads the file.
  releaseStorage();
  m_bInited = true;
  m_xmlStorage = new XmlStorage(file);
}

QString StorageBase::getValue(const QString& key, const QString& defaultValue) {
  // Before init the answer is an empty text, not defaultValue.
  if (!m_bInited) {
    LOG_ERROR("LumaroAppStorage is not init, can't be used!");
    return QString();
  }
  return m_xmlStorage ? m_xmlStorage->getValue(key, defaultValue) : defaultValue;
}

std::string StorageBase::getValue(const std::string& key, const std::string& defaultValue) {
  if (!m_bInited) {
    LOG_ERROR("LumaroAppStorage is not init, can't be used!");
    return std::string();
  }
  return m_xmlStorage ? m_xmlStorage->getValue(key, defaultValue) : defaultValue;
}

void StorageBase::setValue(const QString& key, const QString& value) {
  if (!m_bInited) {
    LOG_ERROR("LumaroAppStorage is not init, can't be used!");
    return;
  }
  // The value is readable at once; true also queues a save to the file.
  if (m_xmlStorage) m_xmlStorage->setValue(key, value, true);
}

void StorageBase::setValue(const std::string& key, const std::string& value) {
  if (!m_bInited) {
    LOG_ERROR("LumaroAppStorage is not init, can't be used!");
    return;
  }
  if (m_xmlStorage) m_xmlStorage->setValue(key, value, true);
}
