// The XML file behind a key-value store (StorageBase): loading any content, then a write and its save, must
// keep the written value readable by the next store on that file whenever the document has a root element.
#include <tinyxml.h>

#include <QDir>
#include <QFile>
#include <string>

#include "framework/storage/StorageBase.h"
#include "fuzz/FuzzTarget.h"

namespace {

class FuzzStore : public StorageBase {
 public:
  explicit FuzzStore(const QString& dir) : m_dir(dir) { init(); }

 protected:
  QString getXmlStorageDir() override { return m_dir; }
  QString getXmlStorageFileName() override { return QStringLiteral("store.dat"); }

 private:
  QString m_dir;
};

const char kKey[] = "fuzzKey";
// Characters that need escaping in an attribute, a line end, and text outside Latin-1.
const std::string kValue = "a&b<c>\"d'e\tf\r\ng \xC3\xBC \xF0\x9F\x98\x80";

bool hasRootElement(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray content = file.readAll();
  content.replace("\r\n", "\n").replace('\r', '\n');
  TiXmlDocument doc;
  doc.Parse(content.constData(), nullptr, TIXML_DEFAULT_ENCODING);
  return doc.RootElement() != nullptr;
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray(),
      QByteArray("<global />\r\n"),
      QByteArray("<global>\r\n    <data ver=\"1.2.3\" />\r\n    <data list=\"[{&quot;vid&quot;:1}]\" />\r\n</global>\r\n"),
      QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><global><data a=\"1\" b=\"2\"/><x/></global>"),
      QByteArray("<global><data fuzzKey=\"old\" /><data fuzzKey=\"second\" /></global>"),
      QByteArray("<global><data a=\"&#x41;&amp;&lt;\"/><!-- note --><data b='x'/></global><other c=\"1\"/>"),
      QByteArray("<global><data a=\"1\" /><data b=\"trunc"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString dir = vxfuzz::scratchDir() + QStringLiteral("/dat");
  QDir().mkpath(dir);
  const QString path = dir + QStringLiteral("/store.dat");
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.write(vxfuzz::bytes(data, size));
  }
  {
    FuzzStore store(dir);
    for (const char* key : {"ver", "list", "a", kKey}) store.getValue(std::string(key), std::string("default"));
    store.setValue(std::string(kKey), kValue);
  }  // the pending save is written here
  FuzzStore reread(dir);
  const std::string read = reread.getValue(std::string(kKey), std::string("\x01none"));
  if (read != kValue) VX_FUZZ_CHECK(!hasRootElement(path));
  return 0;
}
