#include "XmlStorage.h"

#include <tinyxml.h>

#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <exception>

#include "framework/base/Log.h"
#include "framework/utils/FileUtil.h"
#include "win/error.h"
#include "storage/TinyXmlText.h"
#include "framework/base/MThreadManager.h"

struct XmlStorage::Data {
  bool inited = false;
  QString path;
  std::unique_ptr<TiXmlDocument> doc;
  std::mutex mutex;
  // The file began with a UTF-8 byte-order mark when it was loaded.
  bool bom = false;
  // The document holds changes that are not in the file yet.
  bool dirty = false;
  // A save task is queued and has not started.
  bool saveQueued = false;
  // The store is gone; a late save task does nothing.
  bool closed = false;
};

namespace {

const char kBom[] = "\xEF\xBB\xBF";

// The document as the TinyXML printer lays it out, lines ending in CR LF.
QByteArray printDocument(const XmlStorage::Data& d) {
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\r\n");
  d.doc->Accept(&printer);
  QByteArray bytes;
  if (d.bom) bytes.append(kBom, 3);
  bytes.append(printer.CStr(), static_cast<int>(printer.Size()));
  return bytes;
}

// Replaces the file in one step: a failed save leaves the previous file whole, and the document stays dirty, so
// the next change saves it again. Called with the store's lock held.
bool saveDocument(XmlStorage::Data& d) {
  if (!FileUtil::saveFileAtomic(d.path, printDocument(d))) {
    LOG_ERROR("save %s failed, error = %d; kept in memory until the next change", d.path.toStdString().c_str(),
              static_cast<int>(GetLastError()));
    return false;
  }
  d.dirty = false;
  return true;
}

void runQueuedSave(const std::shared_ptr<XmlStorage::Data>& d) {
  std::lock_guard<std::mutex> lock(d->mutex);
  d->saveQueued = false;
  if (!d->closed && d->dirty) saveDocument(*d);
}

QByteArray normalizeLineEnds(const QByteArray& in) {
  const std::string text = xmlLineEnds(in.constData(), static_cast<size_t>(in.size()));
  return QByteArray(text.data(), static_cast<int>(text.size()));
}

// A name the XML parser reads back as one attribute name.
bool isXmlName(const std::string& key) {
  if (key.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(key[0]);
  if (!(std::isalpha(first) || first == '_' || first >= 0x80)) return false;
  for (unsigned char c : key) {
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80)) return false;
  }
  return true;
}

TiXmlAttribute* findAttribute(TiXmlElement* root, const std::string& key) {
  for (TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
    for (TiXmlAttribute* attr = child->FirstAttribute(); attr; attr = attr->Next()) {
      if (key == attr->Name()) return attr;
    }
  }
  return nullptr;
}

// Whether a value written into the document is found again when the file saved from it is read.
bool keepsWrittenValues(const XmlStorage::Data& d) {
  const char kProbe[] = "probe";
  XmlStorage::Data copy;
  copy.bom = d.bom;
  copy.doc = std::make_unique<TiXmlDocument>(*d.doc);
  TiXmlElement* root = copy.doc->RootElement();
  if (!root) return false;
  auto* data = new TiXmlElement("data");
  data->SetAttribute(kProbe, kProbe);
  root->LinkEndChild(data);
  TiXmlDocument reread;
  const QByteArray printed = normalizeLineEnds(printDocument(copy));
  parseXmlText(reread, printed.constData(), std::strlen(printed.constData()));
  if (reread.Error() || !reread.RootElement()) return false;
  const TiXmlAttribute* found = findAttribute(reread.RootElement(), kProbe);
  return found && std::string(found->Value()) == kProbe;
}

}  // namespace

XmlStorage::XmlStorage(const QString& path) : m_data(std::make_shared<Data>()) {
  m_data->path = path;
  m_data->doc = std::make_unique<TiXmlDocument>();
  _init();
}

XmlStorage::~XmlStorage() {
  std::lock_guard<std::mutex> lock(m_data->mutex);
  // Queued tasks are dropped when the process ends; what they would have saved is saved here.
  if (m_data->inited && m_data->dirty) saveDocument(*m_data);
  m_data->closed = true;
}

void XmlStorage::_init() {
  Data& d = *m_data;
  std::lock_guard<std::mutex> lock(d.mutex);
  LOG_INFO("init start");
  if (d.inited || !d.doc) {
    LOG_ERROR("has inited, can't repeat init");
    return;
  }

  QFile file(d.path);
  QByteArray content;
  const bool opened = file.open(QIODevice::ReadOnly);
  if (opened) content = file.readAll();
  const bool readFailed = opened && file.error() != QFileDevice::NoError;
  file.close();
  d.bom = content.startsWith(kBom);
  if (opened && !readFailed) {
    const QByteArray text = normalizeLineEnds(content);
    parseXmlText(*d.doc, text.constData(), std::strlen(text.constData()));
    // A document the parser accepted can still print into one it reads differently (an unquoted
    // value ending in half a UTF-8 character): it is then handled as a damaged file.
    if (!d.doc->Error() && keepsWrittenValues(d)) {
      LOG_INFO("init success");
      d.inited = true;
      return;
    }
  }

  LOG_ERROR("xml load failed");
  if (!QFile::exists(d.path)) return;
  if (!opened || readFailed) {
    // Rewriting a file that could not be read would lose all of it.
    LOG_ERROR("cannot read %s, left as it is", d.path.toStdString().c_str());
    return;
  }
  // Keep the damaged file before it is rewritten with what could be read of it.
  if (!content.isEmpty()) {
    const QString aside = d.path + ".damaged";
    // The copy replaces a link found under its name; it never writes through one to the file it names. It is as
    // private as the file it keeps.
    if (FileUtil::saveFileAtomic(aside, content, QFile::permissions(d.path))) {
      LOG_WARNING("damaged file kept as %s", aside.toStdString().c_str());
    } else {
      LOG_ERROR("cannot keep damaged file as %s", aside.toStdString().c_str());
    }
  }
  d.doc->LinkEndChild(new TiXmlElement("global"));
  // What could be read stays only if a value written into it reads back from the file; otherwise every value
  // written from now on would be lost at the next start. The damaged file itself is kept aside above.
  if (!keepsWrittenValues(d)) {
    LOG_WARNING("what could be read of %s does not read back, starting afresh", d.path.toStdString().c_str());
    d.doc = std::make_unique<TiXmlDocument>();
    d.doc->LinkEndChild(new TiXmlElement("global"));
  }
  d.dirty = true;
  saveDocument(d);
  d.inited = true;
}

std::string XmlStorage::getValue(const std::string& key, const std::string& defaultValue) {
  std::lock_guard<std::mutex> lock(m_data->mutex);
  if (!m_data->inited || !m_data->doc) {
    LOG_ERROR("has not inited, can't be excute!");
    return std::string();
  }
  TiXmlElement* root = m_data->doc->RootElement();
  if (!root) return defaultValue;
  TiXmlAttribute* attr = findAttribute(root, key);
  return attr ? std::string(attr->Value()) : defaultValue;
}

QString XmlStorage::getValue(const QString& key, const QString& defaultValue) {
  return QString::fromStdString(getValue(key.toStdString(), defaultValue.toStdString()));
}

void XmlStorage::setValue(const std::string& key, const std::string& value, bool save) {
  if (!isXmlName(key)) {
    // Written out it would make the whole file unreadable.
    LOG_ERROR("key is not an XML name, not stored: %s", key.c_str());
    return;
  }
  // The change is made at once, so writes take effect in call order; the file is saved by a
  // queued task that writes whatever the document holds by then.
  _setValue(key, value, save);
}

void XmlStorage::setValue(const QString& key, const QString& value, bool save) {
  setValue(key.toStdString(), value.toStdString(), save);
}

void XmlStorage::_setValue(const std::string& key, const std::string& value, bool save) {
  std::unique_lock<std::mutex> lock(m_data->mutex);
  if (!m_data->inited || !m_data->doc) {
    LOG_ERROR("has not inited, can't be excute!");
    return;
  }
  TiXmlElement* root = m_data->doc->RootElement();
  if (!root) return;
  if (TiXmlAttribute* attr = findAttribute(root, key)) {
    attr->SetValue(value.c_str());
  } else {
    TiXmlElement* data = new TiXmlElement("data");
    data->SetAttribute(key.c_str(), value.c_str());
    root->LinkEndChild(data);
  }
  if (!save) return;
  m_data->dirty = true;
  if (m_data->saveQueued) return;
  m_data->saveQueued = true;
  lock.unlock();

  // The save is made when the last copy of the task goes: after its run on a task thread, or where the task
  // is dropped (the task threads stop with the application) or refused (they have stopped), so that no write
  // waits for the store's destruction.
  std::shared_ptr<Data> d = m_data;
  const std::shared_ptr<void> saveWhenDone(nullptr, [d](void*) { runQueuedSave(d); });
  MThreadManager::getInstance()->addBackgroundTask([saveWhenDone]() {});
}
