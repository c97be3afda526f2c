#pragma once
// Where a download lands: the folder, the file name and the overwrite rule shared by the download kinds, and
// the file beside it that holds the body until the download has succeeded.

#include <QString>
#include <QUrl>

#include "framework/network/RequestTask.h"

namespace DownloadTarget {

// Downloads fetch only web addresses: an http or https URL that names a host.
bool isWebAddress(const QUrl& url);

// The file name that `url` gives: the filename= piece of its first (response-)content-disposition query item,
// else its last path segment; reduced to its last path component and stripped of quotes. Empty when there is
// none, and for "." and "..".
QString fileNameFromUrl(const QUrl& url);

// Full path of the local file of `task` (folder `strRequestArg`, created when missing; name `strFileName`, else
// from `url`). A name holding a control character (NUL included) fails before any file call. An existing file
// fails unless `bOverwriteFile`; it is left in place either way (a finished download is renamed over it).
// Partial files that killed downloads of that file left are removed. On failure the path is empty and `error`
// holds the reason.
QString prepareLocalPath(const RequestTask& task, const QUrl& url, QString& error);

// How many fresh names a download tries for that file before it gives up.
constexpr int kPartFileAttempts = 16;

// A fresh name for the file that receives the body of `localPath` while it arrives: hidden, in the same folder,
// naming the target (a digest of its name) and this process.
QString partFileCandidate(const QString& localPath);

// Removes the partial files in the folder of `localPath` whose process has ended (a download killed part-way),
// whatever file they were for, and those of the earlier form that named neither. A running download's partial
// file stays.
void removeLeftoverPartFiles(const QString& localPath);

}  // namespace DownloadTarget
