#include "framework/storage/IniCfgBase.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextCodec>
#include <functional>
#include <memory>

#include "framework/base/Log.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/PathUtil.h"
#include "vxplatform/process_life.h"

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

// Whether a value read back from the file is the value meant (which may be of a type the file holds as text).
bool sameValue(const QVariant& stored, const QVariant& meant) {
  if (meant.type() == QVariant::StringList) return stored.toStringList() == meant.toStringList();
  if (stored.type() == QVariant::String && meant.type() != QVariant::String) {
    QVariant converted = stored;
    if (converted.convert(meant.userType())) return converted == meant;
  }
  return stored == meant;
}

// Whether removing keyPath removes key (an empty path removes every key).
bool covers(const QString& keyPath, const QString& key) {
  return keyPath.isEmpty() || key == keyPath || key.startsWith(keyPath + '/');
}

// A name beside the file for the text being made; unique to the process and the save, and swept by a later
// run once its process is gone.
QString scratchPathFor(const QString& path) {
  vxplatform::sweepPartialFilesOnce(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
  return QFile::decodeName(vxplatform::partialFileName(QFile::encodeName(path).toStdString()).c_str());
}

// The file's new text as Qt's INI writer lays it out: the file is copied to a scratch file beside it, the changes
// are made there and the result is read back whole. Qt's own save does not report every failed write, so the
// text is checked against `expected`, the values it must hold.
bool iniText(const QString& path, const std::function<void(QSettings&)>& change,
             const QMap<QString, QVariant>& expected, QByteArray& text) {
  const QString scratch = scratchPathFor(path);
  QFile::remove(scratch);
  const int held = vxplatform::holdPartialFile(QFile::encodeName(scratch).toStdString());
  bool ok = !QFile::exists(path) || QFile::copy(path, scratch);
  if (ok) {
    std::unique_ptr<QSettings> out(openIni(scratch));
    change(*out);
    out->sync();
    ok = out->status() == QSettings::NoError;
  }
  if (ok) {
    std::unique_ptr<QSettings> back(openIni(scratch));
    const QStringList keys = back->allKeys();
    ok = back->status() == QSettings::NoError && keys.size() == expected.size();
    for (int i = 0; ok && i < keys.size(); ++i) {
      ok = expected.contains(keys[i]) && sameValue(back->value(keys[i]), expected.value(keys[i]));
    }
  }
  if (ok) {
    QFile file(scratch);
    ok = file.open(QIODevice::ReadOnly);
    if (ok) text = file.readAll();
    ok = ok && file.error() == QFileDevice::NoError;
  }
  QFile::remove(scratch);
  vxplatform::releasePartialFile(held);
  return ok;
}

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
    : m_settings(other.m_settings ? openIni(other.m_settings->fileName()) : nullptr), m_changes(other.m_changes) {}

IniCfgBase& IniCfgBase::operator=(const IniCfgBase& other) {
  if (this != &other) {
    QSettings* copy = other.m_settings ? openIni(other.m_settings->fileName()) : nullptr;
    delete m_settings;
    m_settings = copy;
    m_changes = other.m_changes;
  }
  return *this;
}

IniCfgBase::~IniCfgBase() {
  if (m_settings && !m_changes.isEmpty()) saveChanges();
  delete m_settings;
}

void IniCfgBase::init() {
  QString dir = getIniCfgDir();
  if (dir.isEmpty()) return;
  QString fileName = getIniCfgFileName();
  PathUtil::pathAddBackslash(dir);
  delete m_settings;
  m_settings = openIni(dir + fileName);
  m_changes.clear();
}

// The settings object only reads: it never holds a change of its own, so it never writes the file itself.
bool IniCfgBase::saveChanges() {
  if (m_changes.isEmpty()) return true;
  const QString path = m_settings->fileName();
  QByteArray text;
  const auto change = [this](QSettings& out) {
    for (const Change& c : qAsConst(m_changes)) {
      if (c.removal) out.remove(c.keyPath);
      else out.setValue(c.keyPath, c.value);
    }
  };
  if (!iniText(path, change, currentValues(), text) || !FileUtil::saveFileAtomic(path, text)) {
    LOG_ERROR("save %s failed; %d change(s) kept in memory until the next change", path.toUtf8().constData(),
              static_cast<int>(m_changes.size()));
    return false;
  }
  m_changes.clear();
  m_settings->sync();
  return true;
}

QMap<QString, QVariant> IniCfgBase::currentValues() {
  QMap<QString, QVariant> values;
  m_settings->sync();
  const QStringList keys = m_settings->allKeys();
  for (const QString& key : keys) values.insert(key, m_settings->value(key));
  for (const Change& change : qAsConst(m_changes)) {
    if (!change.removal) {
      values.insert(change.keyPath, change.value);
      continue;
    }
    for (auto it = values.begin(); it != values.end();) it = covers(change.keyPath, it.key()) ? values.erase(it) : it + 1;
  }
  return values;
}

QVariant IniCfgBase::read(const QString& group, const QString& key, const QVariant& defaultValue) {
  const QString path = QString("%1/%2").arg(group, key);
  if (!m_settings) return defaultValue;
  // The latest change not saved yet decides.
  for (int i = m_changes.size() - 1; i >= 0; --i) {
    const Change& change = m_changes[i];
    if (change.removal && covers(change.keyPath, path)) return defaultValue;
    if (!change.removal && change.keyPath == path) return convertText(change.value, fromStoredText);
  }
  if (!m_settings->contains(path)) return defaultValue;
  return convertText(m_settings->value(path), fromStoredText);
}

void IniCfgBase::write(const QString& group, const QString& key, const QVariant& value) {
  if (!m_settings) return;
  m_changes.append({QString("%1/%2").arg(group, key), convertText(value, toStoredText), false});
  saveChanges();
}

void IniCfgBase::remove(const QString& keyPath) {
  if (!m_settings) return;
  m_changes.append({keyPath, QVariant(), true});
  saveChanges();
}

QStringList IniCfgBase::readAllGroups() {
  if (!m_settings) return QStringList();
  if (m_changes.isEmpty()) return m_settings->childGroups();
  QStringList groups;
  const QStringList keys = currentValues().keys();
  for (const QString& key : keys) {
    const int cut = key.indexOf('/');
    if (cut > 0 && !groups.contains(key.left(cut))) groups << key.left(cut);
  }
  return groups;
}

QStringList IniCfgBase::readAllKeys(const QString& group) {
  if (!m_settings) return QStringList();
  if (m_changes.isEmpty()) {
    m_settings->beginGroup(group);
    QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    return keys;
  }
  QStringList keys;
  const QString prefix = group + '/';
  const QStringList all = currentValues().keys();
  for (const QString& key : all) {
    if (key.startsWith(prefix) && key.indexOf('/', prefix.size()) < 0) keys << key.mid(prefix.size());
  }
  return keys;
}
