/*
 * Runs the file through a Python child process and turns the lines it prints into a sorted list,
 * so the parsing rules are those of the Python library and none are rebuilt here.
 */
#include "support/ConfigParser.h"

#include <QProcess>

namespace vxtest {

QStringList configParserEntries(const QString& file) {
  QProcess python;
  python.start("/usr/bin/python3", {"-c",
                                    "import sys, configparser\n"
                                    "c = configparser.ConfigParser(interpolation=None)\n"
                                    "c.optionxform = str\n"
                                    "assert c.read(sys.argv[1], encoding='utf-8-sig')\n"
                                    "for s in c.sections():\n"
                                    "  for k, v in c[s].items(): print(s + '.' + k + '=' + v)\n",
                                    file});
  // read() returns the files it could open, so a missing file fails the assert and ends up here as
  // a non-zero exit code.
  if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    return {"<python failed: " + QString::fromUtf8(python.readAllStandardError()) + ">"};
  QStringList entries = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  entries.sort();
  return entries;
}

}  // namespace vxtest
