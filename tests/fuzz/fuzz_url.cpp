// URLs from outside (download links, redirects, hosts from settings) decoded by our code: the file name a
// download takes from its URL must stay a name inside the download folder, whatever the URL says.
#include <QUrl>

#include "framework/utils/CommonUtil.h"
#include "fuzz/FuzzTarget.h"
#include "network/DownloadTarget.h"

namespace {

void checkFileName(const QUrl& url) {
  const QString name = DownloadTarget::fileNameFromUrl(url);
  VX_FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
  VX_FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."));
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray("http://127.0.0.1:8080/files/setup%20v2.exe?sig=1"),
      QByteArray("https://cdn.test/x?response-content-disposition=attachment%3B%20filename%3D%22a%2Fb.zip%22"),
      QByteArray("http://h/p/..%2F..%2Fetc%2Fpasswd"),
      QByteArray("http://h/dir/%5C..%5Cwin.ini?Content-Disposition=inline;filename=..\\x.bin"),
      QByteArray("http://[::1]:1/%E4%B8%AD%E6%96%87.txt#frag"),
      QByteArray("http://user:pw@h:99999/a;b?c=d&&=e#"),
      QByteArray("h/\"'.'\""),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input = vxfuzz::bytes(data, size);
  const QString text = QString::fromUtf8(input);
  checkFileName(QUrl(text));
  checkFileName(QUrl::fromEncoded(input));
  CommonUtil::extractSchemeAndHost(text);
  CommonUtil::replaceUrlComponents(text, QStringLiteral("https://backup.test:8443"));
  CommonUtil::replaceUrlComponents(QStringLiteral("http://a.test/p/q?x=1#f"), text);
  return 0;
}
