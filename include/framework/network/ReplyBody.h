#pragma once
// An answer's body read while it arrives, in bounded pieces, decoded from the Content-Encoding it came with
// (identity, gzip, x-gzip, deflate), never past a limit: memory stays within the limit whatever the ratio of a
// compressed answer.

#include <QByteArray>
#include <QString>
#include <memory>

#include "framework/vxCommonGlobal.h"

class QNetworkReply;

class VXCOMMON_EXPORT ReplyBody {
 public:
  // Bytes read from the reply at a time, and what the platform may hold for us in between.
  static constexpr qint64 kPieceBytes = 64 << 10;
  static constexpr qint64 kReadBufferBytes = 256 << 10;

  explicit ReplyBody(qint64 maxBytes);
  ~ReplyBody();
  ReplyBody(const ReplyBody&) = delete;
  ReplyBody& operator=(const ReplyBody&) = delete;

  // Reads what `reply` holds now. False once the body cannot be had (an encoding other than those above, a coded
  // stream that does not decode, more than the limit): error() says why, and nothing more is read.
  bool readFrom(QNetworkReply* reply);
  // Takes bytes as they came over the wire, the encoding named as in the header.
  bool append(const QByteArray& raw, const QByteArray& contentEncoding);
  // At the end of the answer: false when a coded stream stopped short.
  bool finish();

  bool failed() const { return !m_error.isEmpty(); }
  QString error() const { return m_error; }
  // The decoded body so far.
  const QByteArray& data() const { return m_data; }
  QByteArray take();
  qint64 rawBytes() const { return m_raw; }
  qint64 maxBytes() const { return m_max; }

  // An answer's Content-Encoding, trimmed and in lower case; empty for none.
  static QByteArray encodingOf(QNetworkReply* reply);
  // Whether that encoding leaves the bytes as they are.
  static bool isIdentity(const QByteArray& encoding) { return encoding.isEmpty() || encoding == "identity"; }

 private:
  bool fail(const QString& why);
  bool start(const QByteArray& encoding, const QByteArray& firstBytes);
  bool inflateSome(const char* data, qint64 size);

  struct Inflater;
  std::unique_ptr<Inflater> m_z;
  qint64 m_max;
  qint64 m_raw = 0;
  bool m_started = false;
  bool m_coded = false;
  bool m_ended = false;  // the coded stream has ended
  QByteArray m_data;
  QString m_error;
};

// The answer's Content-Length as announced: false when the header is there but is not one decimal number (or
// repeats with different values); `length` is -1 when there is none.
VXCOMMON_EXPORT bool announcedContentLength(QNetworkReply* reply, qint64& length);
