#include "framework/storage/IniCfgBase.h"

#include <QSettings>
#include <QTextCodec>

#include "framework/utils/PathUtil.h"

namespace {

// Qt's INI writer hands its codec one UTF-16 unit at a time, so a character outside the Basic
// Multilingual Plane (a surrogate pair) never reaches UTF-8 whole and is lost. The settings object
// therefore reads and writes the file as Latin-1, which maps each byte to one character and back,
// and the text is coded to and from UTF-8 here, whole strings at a time: the file keeps UTF-8
// values, and keys keep Qt's escapes.
QSettings* openIni(const QString& path) {
  QSettings* settings = new QSettings(path, QSettings::IniFormat);
  settings->setIniCodec(QTextCodec::codecForName("ISO-8859-1"));
  return settings;
}

QString toStoredText(const QString& text) { return QString::fromLatin1(text.toUtf8()); }

QString fromStoredText(const QString& text) { return QString::fromUtf8(text.toLatin1()); }

template <class Convert>
QVariant convertText(const QVariant& value, Convert convert) {
  switch (value.type()) {
    case QVariant::String: return convert(value.toString());
    case QVariant::StringList: {
      QStringList list = value.toStringList();
      for (QString& item : list) item = convert(item);
      return list;
    }
    default: return value;
  }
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
  const QString path = QString("%1/%2").arg(group, key);
  if (!m_settings || !m_settings->contains(path)) return defaultValue;
  return convertText(m_settings->value(path), fromStoredText);
}

void IniCfgBase::write(const QString& group, const QString& key, const QVariant& value) {
  if (!m_settings) return;
  m_settings->setValue(QString("%1/%2").arg(group, key), convertText(value, toStoredText));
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
