// The report cache: the list text of failed reports that an earlier run left in the cache file, read when a
// report core is set up on that file and handed to its resend pass.
#include <QString>

#include "framework/base/CommonDefine.h"
#include "framework/report/VxReportCore.h"
#include "framework/storage/StorageBase.h"
#include "fuzz/FuzzTarget.h"

namespace {

const QString kCacheFile = QStringLiteral("report.dat");

// Writes the cache file as a report core of an earlier run would have left it.
class CacheWriter : public StorageBase {
 public:
  explicit CacheWriter(const QString& dir) : m_dir(dir) { init(); }

 protected:
  QString getXmlStorageDir() override { return m_dir; }
  QString getXmlStorageFileName() override { return kCacheFile; }

 private:
  QString m_dir;
};

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray("[\n    {\n        \"data\": \"a=1&b=%E4%B8%AD\",\n        \"isPost\": false,\n"
                 "        \"url\": \"http://127.0.0.1:1/r\"\n    }\n]\n"),
      QByteArray("[{\"data\":\"x\",\"isPost\":true,\"url\":\"\"},{\"data\":5,\"url\":[\"http://a\"]},"
                 "{\"isPost\":\"yes\"},3,null]"),
      QByteArray("{\"data\":\"not a list\"}"),
      QByteArray("[]"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString dir = vxfuzz::scratchDir() + QStringLiteral("/cache");
  { CacheWriter(dir).setValue(LIST_KEY, QString::fromUtf8(vxfuzz::bytes(data, size))); }

  // No network manager exists here: the resend pass drops what it was handed.
  auto* core = new VxReportCore();
  core->initPath(dir, kCacheFile, 3, 3000, 3000);
  core->getValue(LIST_KEY, QString());
  delete core;
  return 0;
}
