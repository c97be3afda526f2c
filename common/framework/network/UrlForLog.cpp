#include "framework/network/UrlForLog.h"

namespace {

bool isSchemeChar(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
         c == QLatin1Char('.');
}

// Where an address written in free text ends: white space, quotes, angle brackets and braces (JSON, HTML,
// our own "{...}" lines), or a backslash that is not JSON's "\/".
bool endsAddress(const QString& s, int i) {
  const QChar c = s.at(i);
  if (c.isSpace() || c.category() == QChar::Other_Control) return true;
  switch (c.unicode()) {
    case '"': case '\'': case '<': case '>': case '`': case '{': case '}':
      return true;
    case '\\':
      return i + 1 >= s.size() || s.at(i + 1) != QLatin1Char('/');
    default:
      return false;
  }
}

}  // namespace

namespace UrlForLog {

QString url(const QUrl& url) {
  return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QString text(const QString& text) {
  static const QString kSeparators[] = {QStringLiteral("://"), QStringLiteral(":\\/\\/")};
  QString out;
  int done = 0;  // text[0, done) has been handled
  int from = 0;
  for (;;) {
    int at = -1;
    int sepLength = 0;
    for (const QString& sep : kSeparators) {
      const int i = text.indexOf(sep, from);
      if (i >= 0 && (at < 0 || i < at)) {
        at = i;
        sepLength = sep.size();
      }
    }
    if (at < 0) break;
    int start = at;
    while (start > done && isSchemeChar(text.at(start - 1))) --start;
    // A scheme starts with a letter.
    while (start < at && !text.at(start).isLetter()) ++start;
    if (start == at) {
      from = at + sepLength;
      continue;
    }
    int end = at + sepLength;
    while (end < text.size() && !endsAddress(text, end)) ++end;
    QString address = text.mid(start, end - start);
    address.replace(QLatin1String("\\/"), QLatin1String("/"));
    const QUrl parsed(address, QUrl::TolerantMode);
    out += text.mid(done, start - done);
    if (parsed.isValid() && !parsed.scheme().isEmpty())
      out += url(parsed);
    else
      out += text.mid(start, at - start) + QStringLiteral("://<address>");
    done = from = end;
  }
  out += text.mid(done);
  return out;
}

QByteArray answer(const QByteArray& body) {
  if (body.size() <= kMaxLoggedAnswerBytes) return text(QString::fromUtf8(body)).toUtf8();
  // A character cut in two at the end reads as a replacement character.
  return text(QString::fromUtf8(body.left(kMaxLoggedAnswerBytes))).toUtf8() +
         QString(" ... (%1 bytes in all)").arg(body.size()).toUtf8();
}

}  // namespace UrlForLog
