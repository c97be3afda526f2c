#pragma once
// A server that means harm, for the tests of everything that fetches: answers that redirect anywhere (file:,
// data:, ftp:, https to http), loop, change the file between requests, cut the body, lie about lengths and serve
// pictures far larger than their bytes; and a local folder that no answer may make us read or write.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>

#include "framework/network/RequestTask.h"
#include "support/TestHttpServer.h"

namespace vxtest {

class HostileHttpServer : public TestHttpServer {
 public:
  using TestHttpServer::TestHttpServer;

  // `path` answers `status` (301 or 302 usually) with Location `location`, taken as it stands.
  void redirect(const QByteArray& path, const QByteArray& location, int status = 302);
  // path[0] -> path[1] -> ... -> path[n-1] -> path[backTo] -> ..., each a 302 to the next on this server.
  void redirectCycle(const QList<QByteArray>& paths, int backTo);

  // A file of `size` bytes that is a new version at every GET (new content, ETag and Last-Modified, same size).
  // Ranges are served; `honourIfRange` answers a ranged GET whose If-Range names an older version with the whole
  // new file (200), as a server should; otherwise If-Range is ignored. HEAD gives the current version's headers.
  // The versions are named by the validators given: ETag, Last-Modified or both.
  enum Validators { ETagAndDate, ETagAlone, DateAlone };
  void changingFile(const QByteArray& path, qint64 size, bool honourIfRange, Validators named = ETagAndDate);
  // Versions served so far by changingFile (HEAD and GET).
  int versionsServed() const { return m_versions ? m_versions->load() : 0; }

  // `body` announced in full, the connection closed after `sentBytes` of it.
  void cutBody(const QByteArray& path, const QByteArray& body, qint64 sentBytes);
  // `body` sent under a Content-Length of `claimed` bytes (and the connection closed after the body).
  void lyingLength(const QByteArray& path, const QByteArray& body, qint64 claimed);

  // A PNG of width x height 8-bit grey pixels, all one value: a few kilobytes or megabytes on the wire.
  static QByteArray hugePng(int width, int height);

  // Content-Encodings of an answer: gzip, deflate as the standard has it (a zlib stream) and bare deflate.
  enum class Coding { Gzip, Deflate, RawDeflate };
  static QByteArray encodingName(Coding coding);
  static QByteArray coded(const QByteArray& plain, Coding coding);
  // `size` zero bytes coded: about a thousandth of that on the wire. Gzip comes as members of at most 64 MiB,
  // so that gigabytes are made in a moment; each size and coding is made once per process.
  static QByteArray codedZeros(qint64 size, Coding coding);
  // `path` answers 200 with `codedBody` under "Content-Encoding" of `coding`, whatever the request asked for.
  void encodedAnswer(const QByteArray& path, const QByteArray& codedBody, Coding coding,
                     const QByteArray& contentType = "application/octet-stream");
  // `path` answers 200 with the header "Content-Length: <lengthText>", then `body`, then closes the connection.
  void badLength(const QByteArray& path, const QByteArray& lengthText, const QByteArray& body);

  // Text that each secret of secretUrl holds, and nothing else the tests write.
  static QByteArray secret() { return "Zq7s3cr3t"; }
  // This server's `path` with secrets where logs must not carry them: the password, a query token, the fragment.
  QUrl secretUrl(const QString& path) const;
  // Files below `folder` (all of them: every log the programs and the tests wrote) whose bytes hold `text`.
  static QStringList filesHolding(const QString& folder, const QByteArray& text);

 private:
  std::shared_ptr<std::atomic<int>> m_versions;
};

// A folder outside everything under test, holding one file with a secret text. Any open, read, write, new entry or
// removal in the folder is seen (inotify), as is the secret appearing in a result.
class LocalFileSentinel {
 public:
  explicit LocalFileSentinel(const QString& folder);
  ~LocalFileSentinel();
  LocalFileSentinel(const LocalFileSentinel&) = delete;
  LocalFileSentinel& operator=(const LocalFileSentinel&) = delete;

  QString folder() const { return m_folder; }
  QString secretPath() const { return m_folder + "/secret.txt"; }
  QByteArray secret() const { return m_secret; }
  // file: URLs of the secret and of a file that does not exist yet in the folder.
  QUrl secretUrl() const;
  QUrl newFileUrl() const;
  // A data: URL whose text is the secret.
  QByteArray dataUrl() const;

  // What happened in the folder since the last call (empty: nothing); clears the record.
  QStringList events();
  // Nothing was opened, read, written, made or removed in the folder, and the secret file is as made.
  bool untouched();
  // Whether the secret appears anywhere in the result.
  bool leakedInto(const RequestTask& task) const;

 private:
  QString m_folder;
  QByteArray m_secret;
  int m_fd = -1;
  int m_watch = -1;
  QStringList m_seen;
};

}  // namespace vxtest
