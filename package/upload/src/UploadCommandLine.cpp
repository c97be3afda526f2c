/*
 * Describes the program's options and usage text to the shared command-line reader and adds one
 * check of its own on the job number. The rules object carries the name, the usage text and the
 * check, while a second callback registers the options on the parser. The reader's result is
 * passed straight back, so main decides from it whether to go on or leave.
 */
#include "UploadCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include "framework/base/ProgramCommandLine.h"

namespace {

const char kUsage[] =
    "Usage: vexoUpload --act <number> [--src <number>] [--param <text> | --paramb64 <base64>]\n"
    "Performs one job per start, then ends with exit code 0 (its outcome is in logs/upload.dat):\n"
    "  1  upload a feedback package of the logs        4  the same with the crash reports\n"
    "  2, 5  statistics request with the parameter as its query\n"
    "  3  upload the queued player-error events        6, 8  request to the address in the parameter\n"
    "  9  open the parameter with the desktop's opener\n"
    "  13  screensaver program   14  screensaver timeout   15  wallpaper picture\n"
    "  16  install the wallpaper product's library     17  add the wallpaper product to the desktop\n"
    "  any other number: nothing\n"
    "\n"
    "Options:\n"
    "  --src <number>       1 (the default): the client's data folder; another number: the wallpaper product's\n"
    "  --act <number>       the job\n"
    "  --param <text>       the job's parameter\n"
    "  --paramb64 <text>    the job's parameter as Base64 of its UTF-8 text, when --param is not given\n"
    "  -h, --help           this text\n"
    "  --version            the version of the build\n"
    "  --verbose            every log line also on standard error (or VX_VERBOSE=1), not only warnings and errors\n"
    "A command line that is refused ends with exit code 1 before any job.";

}  // namespace

int readUploadCommandLine(int& argc, char** argv) {
  vxstart::ProgramCommandLine rules{"vexoUpload", kUsage, 1, {}};
  // The answer is the refusal text; an empty string lets the command line pass.
  rules.check = [](const QCommandLineParser& parser) {
    const QString act = parser.value(QStringLiteral("act"));
    bool fits = false;
    act.toInt(&fits, 10);
    // Two tests are needed: the pattern refuses signs and blanks that toInt would take, and toInt
    // refuses digits too large for an int. "-5" fails the first, "99999999999" the second, and
    // "13" passes both.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // An absent --act is no error here; only a given value is judged, so an empty one is refused.
    if (parser.isSet(QStringLiteral("act")) && (!digits.match(act).hasMatch() || !fits))
      return QStringLiteral("--act '%1' is not an act number").arg(act);
    return QString();
  };
  return vxstart::readCommandLine(argc, argv, rules, [](QCommandLineParser& parser) {
    // The third argument names the option's value, and a non-empty value name is what makes the
    // parser demand a value after the option.
    for (const char* name : {"src", "act", "param", "paramb64"})
      parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(name)));
  });
}
