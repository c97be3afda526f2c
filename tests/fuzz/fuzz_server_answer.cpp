// A server's answer read with readJsonInt: the "code" of the play-history and favourites services, and every
// value of the answer read as a record of each list.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "framework/vexo/collect/VexoPlayerCollectData.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordTraits.h"
#include "fuzz/FuzzTarget.h"

namespace {

// Reads every value below `value` as a number and as each kind of record, a bounded number of them.
void readAll(const QJsonValue& value, int& budget) {
  if (--budget < 0) return;
  readJsonInt(value);
  VexoPlayerRecordTraits::fromJson(value);
  VexoPlayerProgressTraits::fromJson(value);
  VexoPlayerCollectTraits::fromJson(value);
  if (value.isArray()) {
    for (const QJsonValue& element : value.toArray()) readAll(element, budget);
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) readAll(it.value(), budget);
  }
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray(R"({"code":200,"msg":"ok","data":{"list":[{"vid":1,"pid":"2","watchTime":3.0}]}})"),
      QByteArray(R"({"code":"200"})"),
      QByteArray(R"({"code":200.5,"data":[2147483647,-2147483648,2147483648,1e308,"-0","+7"," 8","0x10"]})"),
      QByteArray(R"({"code":null,"data":{"a":true,"b":false,"c":[[]],"d":{}}})"),
      QByteArray("<html>502 Bad Gateway</html>"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QJsonDocument doc = QJsonDocument::fromJson(vxfuzz::bytes(data, size));
  readJsonInt(doc.object().value(QStringLiteral("code")));
  int budget = 1000;
  readAll(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()), budget);
  return 0;
}
