// The stored list text of the play records, the playing progress and the favourites: any text is read by
// each list; what a list writes of it must read back to the same text.
#include <QString>

#include "framework/vexo/collect/VexoPlayerCollectData.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordTraits.h"
#include "fuzz/FuzzTarget.h"

namespace {

template <class List>
void roundTrip(const QString& text) {
  List loaded;
  if (!loaded.appendFromText(text)) return;
  const QString written = loaded.toText();

  List again;
  if (!written.isEmpty()) VX_FUZZ_CHECK(again.appendFromText(written));
  VX_FUZZ_CHECK(again.toText() == written);

  // The list rules over what was read: every record merged into a fresh list.
  List merged;
  for (int i = 0; i < loaded.size(); ++i) merged.merge(loaded.at(i).data);
  merged.toText();
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray("[{\"cid\":3,\"isEnd\":false,\"pid\":2,\"sid\":4,\"updateTime\":1700000000,\"vid\":1,"
                 "\"videoType\":1,\"watchTime\":30}]"),
      QByteArray("[{\"vid\":1,\"watchTime\":12},{\"vid\":\"2\",\"watchTime\":1e3},{\"vid\":0,\"watchTime\":-1}]"),
      QByteArray("[{\"createTime\":\"2024-01-02 03:04:05\",\"pid\":2,\"vType\":1,\"vid\":1},"
                 "{\"createTime\":12345678,\"pid\":\"x\",\"vType\":true,\"vid\":1.5}]"),
      QByteArray("[{\"createTime\":\"\\u0001\\\"\\\\\\ud800\xE4\xB8\xAD\",\"vid\":2147483648,\"isEnd\":\"1\"}]"),
      QByteArray("[1, \"a\", null, [], {}]"),
      QByteArray("{\"vid\":1}"),
      QByteArray(""),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(vxfuzz::bytes(data, size));
  roundTrip<VexoPlayerRecordList>(text);
  roundTrip<VexoPlayerProgressList>(text);
  roundTrip<VexoPlayerCollectList>(text);
  return 0;
}
