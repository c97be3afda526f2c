#include "network/RedirectRule.h"

#include "network/DownloadTarget.h"

namespace RedirectRule {

bool dropsTls(const QUrl& from, const QUrl& to) {
  return from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
         to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

bool mayFollow(const QUrl& from, const QUrl& to, int hopsSoFar, QString& reason) {
  if (!DownloadTarget::isWebAddress(to)) {
    reason = QStringLiteral("not an http or https address");
    return false;
  }
  // What was sent over https must not be sent again in the clear.
  if (dropsTls(from, to)) {
    reason = QStringLiteral("https to http");
    return false;
  }
  if (hopsSoFar >= kMaxHops) {
    reason = QString("more than %1 redirects").arg(kMaxHops);
    return false;
  }
  return true;
}

}  // namespace RedirectRule
