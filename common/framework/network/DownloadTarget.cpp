#include "network/DownloadTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

#include "vxplatform/process_life.h"
#include "win/windows.h"

namespace {

QString withSlashes(QString path) { return path.replace(QLatin1Char('\\'), QLatin1Char('/')); }

// The text after the last '/' or '\', without surrounding white space and quotes.
QString lastComponent(const QString& name) {
  const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  QString last = name.mid(cut + 1).trimmed();
  while (last.startsWith(QLatin1Char('"')) || last.startsWith(QLatin1Char('\''))) last.remove(0, 1);
  while (last.endsWith(QLatin1Char('"')) || last.endsWith(QLatin1Char('\''))) last.chop(1);
  last = last.trimmed();
  if (last == QLatin1String(".") || last == QLatin1String("..")) return QString();
  return last;
}

// The part of a partial file's name that stands for its target: the same for every download of that file.
QString targetTag(const QString& localPath) {
  const QByteArray digest =
      QCryptographicHash::hash(QFileInfo(localPath).fileName().toUtf8(), QCryptographicHash::Md5);
  return QString::fromLatin1(digest.left(4).toHex());
}

bool hasControlCharacter(const QString& name) {
  for (const QChar c : name)
    if (c.category() == QChar::Other_Control) return true;
  return false;
}

}  // namespace

namespace DownloadTarget {

bool isWebAddress(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString fileNameFromUrl(const QUrl& url) {
  QString name;
  const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  for (const auto& item : items) {
    if (item.first.compare(QLatin1String("response-content-disposition"), Qt::CaseInsensitive) != 0 &&
        item.first.compare(QLatin1String("content-disposition"), Qt::CaseInsensitive) != 0)
      continue;
    const QStringList pieces = item.second.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
      const QString p = piece.trimmed();
      if (p.startsWith(QLatin1String("filename="), Qt::CaseInsensitive)) {
        name = p.mid(9);
        break;
      }
    }
    break;
  }
  if (name.isEmpty()) name = url.fileName(QUrl::FullyDecoded);
  return lastComponent(name);
}

QString prepareLocalPath(const RequestTask& task, const QUrl& url, QString& error) {
  error.clear();
  QString folder = withSlashes(task.strRequestArg);
  if (folder.isEmpty()) {
    error = QStringLiteral("Error: RequestTask::strRequestArg is empty!");
    return QString();
  }
  const QString name = task.strFileName.isEmpty() ? fileNameFromUrl(url) : task.strFileName;
  // A NUL would cut the name short at the file call, and no file name needs a control character.
  if (hasControlCharacter(name)) {
    error = QString("Error: fileName holds a control character(%1)")
                .arg(QString::fromUtf8(name.toUtf8().toPercentEncoding()));
    return QString();
  }
  if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
    error = QString("Error: QDir::mkpath failed! Dir(%1)").arg(folder);
    return QString();
  }
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');

  if (name.isEmpty()) {
    error = QStringLiteral("Error: fileName is empty!");
    return QString();
  }

  const QString path = withSlashes(folder + name);
  const QFileInfo existing(path);
  // An existing file stays until the finished download is renamed over it.
  if ((existing.exists() || existing.isSymLink()) && !task.bOverwriteFile) {
    error = QString("Error: File is already exist(%1)").arg(path);
    return QString();
  }
  removeLeftoverPartFiles(path);
  return path;
}

QString partFileCandidate(const QString& localPath) {
  const int cut = localPath.lastIndexOf(QLatin1Char('/'));
  const quint32 tag = QRandomGenerator::global()->generate();
  return localPath.left(cut + 1) + QString(".vxdownload-%1-%2-%3.part")
                                       .arg(targetTag(localPath))
                                       .arg(GetCurrentProcessId())
                                       .arg(tag, 8, 16, QLatin1Char('0'));
}

void removeLeftoverPartFiles(const QString& localPath) {
  const QFileInfo target(localPath);
  QDir folder = target.dir();
  // Those of a process that is gone, whatever file they were for (a superseded version's too).
  vxplatform::sweepPartialFiles(QFile::encodeName(folder.absolutePath()).toStdString());
  // Files of the earlier form carry no target and no process: only a killed download leaves one.
  const QRegularExpression earlierName(QStringLiteral("^\\.vxdownload-[0-9a-f]{8}\\.part$"));
  const QStringList names = folder.entryList({QStringLiteral(".vxdownload-*.part")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (earlierName.match(name).hasMatch()) QFile::remove(folder.filePath(name));
  }
}

}  // namespace DownloadTarget
