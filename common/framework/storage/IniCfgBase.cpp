#include "framework/storage/IniCfgBase.h"

#include <QSettings>

#include "framework/utils/PathUtil.h"

namespace {

QSettings* openIni(const QString& path) {
  QSettings* settings = new QSettings(path, QSettings::IniFormat);
  settings->setIniCodec("UTF-8");
  return settings;
}

}  // namespace

IniCfgBase::IniCfgBase() : m_settings(nullptr) {}

IniCfgBase::IniCfgBase(const IniCfgBase& other)
    : m_settings(other.m_settings ? openIni(other.m_settings->fileName()) : nullptr) {}

IniCfgBase& IniCfgBase::operator=(const IniCfgBase& other) {
  if (this != &other) {
    QSettings* copy = other.m_settings ? openIni(other.m_settings->fileName()) : nullptr;
    delete m_settings;
    m_settings = copy;
  }
  return *this;
}

IniCfgBase::~IniCfgBase() { delete m_settings; }

void IniCfgBase::init() {
  QString dir = getIniCfgDir();
  if (dir.isEmpty()) return;
  QString fileName = getIniCfgFileName();
  PathUtil::pathAddBackslash(dir);
  delete m_settings;
  m_settings = openIni(dir + fileName);
}

QVariant IniCfgBase::read(const QString& group, const QString& key, const QVariant& defaultValue) {
  if (!m_settings) return defaultValue;
  return m_settings->value(QString("%1/%2").arg(group, key), defaultValue);
}

void IniCfgBase::write(const QString& group, const QString& key, const QVariant& value) {
  if (!m_settings) return;
  m_settings->setValue(QString("%1/%2").arg(group, key), value);
  m_settings->sync();
}

void IniCfgBase::remove(const QString& keyPath) {
  if (!m_settings) return;
  m_settings->remove(keyPath);
  m_settings->sync();
}

QStringList IniCfgBase::readAllGroups() { return m_settings ? m_settings->childGroups() : QStringList(); }

QStringList IniCfgBase::readAllKeys(const QString& group) {
  if (!m_settings) return QStringList();
  m_settings->beginGroup(group);
  QStringList keys = m_settings->childKeys();
  m_settings->endGroup();
  return keys;
}
