// The backup-host retry configuration (JSON text handed to NetworkMgr::addRetryConfig), then the backup
// hosts of every host it names.
#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "framework/network/NetworkMgr.h"
#include "fuzz/FuzzTarget.h"

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray(R"({"mainHostTimeout":2,"chemestatus":0,"retryStatus":1,"retryInterval":2,"backupHostTimeout":2,)"
                 R"("masterStatus":1,"retryHosts":[{"host":"http://a.test","master":"http://ma.test:8080/base/",)"
                 R"("backup":["http://b1.test","https://b2.test:444/p"]}]})"),
      QByteArray(R"({"retryStatus":"1","masterStatus":1.0,"retryHosts":[{"host":"HTTP://A.Test","backup":[1e3,null,"x"]},)"
                 R"({"host":5,"master":12.5,"backup":"no"},{},7]})"),
      QByteArray(R"({"retryStatus":1e300,"masterStatus":-2147483649,"retryHosts":{}})"),
      QByteArray(R"([1,2,3])"),
      QByteArray("not json"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input = vxfuzz::bytes(data, size);
  NetworkMgr* manager = NetworkMgr::getInstance();
  // Bytes that are not valid UTF-8 become replacement characters here, while the host list below
  // is parsed from the raw bytes.
  manager->addRetryConfig(QString::fromUtf8(input));

  // Every host the text names, as given and as "scheme://host".
  QStringList hosts{QStringLiteral("http://a.test")};
  // Text that does not parse, or a retryHosts that is no array such as {}, gives an empty array,
  // so just the fixed host is asked for.
  const QJsonArray entries = QJsonDocument::fromJson(input).object().value(QStringLiteral("retryHosts")).toArray();
  // An entry without a text host, such as {"host":5} or 7, adds an empty string, which is looked
  // up too.
  for (const QJsonValue& entry : entries) hosts.append(entry.toObject().value(QStringLiteral("host")).toString());
  for (const QString& host : hosts) {
    QStringList backups;
    manager->getRetryDomains(host, &backups);
    // The same lookup without an output list.
    manager->getRetryDomains(host, nullptr);
  }

  NetworkMgr::deleteInstance();
  // No event loop runs here, so deleteLater() requests, including those posted during the teardown
  // above, are carried out by hand; otherwise such objects would pile up from input to input.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
