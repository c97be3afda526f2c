#pragma once
// Which redirect targets a request follows, shared by every request kind and the parts of a multi-part download.

#include <QString>
#include <QUrl>

namespace RedirectRule {

// Redirects followed along one chain (one attempt, or one part of a multi-part download); the next one is refused.
constexpr int kMaxHops = 20;

// Whether moving a request from `from` to `to` would send over plain http what was meant for https.
bool dropsTls(const QUrl& from, const QUrl& to);

// Whether a redirect from `from` to `to` may be followed after `hopsSoFar` redirects: `to` must be an http or https
// address with a host, never http after https, and the chain must stay within kMaxHops. When not, `reason` says why.
bool mayFollow(const QUrl& from, const QUrl& to, int hopsSoFar, QString& reason);

}  // namespace RedirectRule
