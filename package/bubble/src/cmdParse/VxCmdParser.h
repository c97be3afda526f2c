#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Reads src, act and param from a client program's command line: a "vexopcclient://" deep link,
// "act:"/"src:"/"params:" items, or the --src/--act/--param/--paramb64 options. Results that no
// form sets keep what the caller passed.
class VxCmdParser : public QObject {
 public:
  VxCmdParser() : QObject(nullptr) {}

  // 1 deep link, 2 prefixed items, 3 options. The option form ends the process with exit code 1
  // on an unknown option or a missing value.
  int parse(const QStringList& args, int& src, int& act, QString& param);
  // True when the argument is a deep link with a known host.
  bool parseItemBySchema(const QString& arg, int& src, int& act, QString& param);
  // True when at least one prefixed item was found.
  bool parseByPrefix(const QStringList& args, int& src, int& act, QString& param);
  // True at the first argument after the program path that is a recognised deep link.
  bool parseAllBySchema(const QStringList& args, int& src, int& act, QString& param);
};
