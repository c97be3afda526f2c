// Base64 text from outside (the helper's --paramb64 argument): any text decodes, and what the encoder
// writes of a text decodes to that text.
#include <QString>

#include "framework/utils/StringUtil.h"
#include "fuzz/FuzzTarget.h"

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      StringUtil::QStrToBase64(QStringLiteral("--url https://example.test/?a=1&b=\u4E2D")).toLatin1(),
      QByteArray("aGVsbG8="),
      QByteArray("aGVsbG8"),
      QByteArray("a-_b/+c=d=="),
      QByteArray("\xE4\xB8\xAD===="),
      QByteArray("YQ==\0Yg==", 9),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(vxfuzz::bytes(data, size));
  StringUtil::Base64ToQStr(text);
  // Text without a zero unit: the decoder stops at the first one.
  if (!text.contains(QChar(0))) VX_FUZZ_CHECK(StringUtil::Base64ToQStr(StringUtil::QStrToBase64(text)) == text);
  return 0;
}
