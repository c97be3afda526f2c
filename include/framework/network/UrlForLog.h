#pragma once
// How log lines write addresses: without user information, query and fragment, wherever the address comes from
// (our own URLs, command lines, the platform's error texts, answers), and answers bounded.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "framework/vxCommonGlobal.h"

namespace UrlForLog {

// Bytes of an answer that a log line writes; the rest is counted, not written.
constexpr int kMaxLoggedAnswerBytes = 4096;

// `url` as log lines write it: without user information, query and fragment.
VXCOMMON_EXPORT QString url(const QUrl& url);
// `text` with every address in it ("scheme://...", also with JSON's "\/") written as url() writes it.
VXCOMMON_EXPORT QString text(const QString& text);
// An answer's body for a log line: its first kMaxLoggedAnswerBytes as text(), and how many bytes were left out.
VXCOMMON_EXPORT QByteArray answer(const QByteArray& body);

}  // namespace UrlForLog
