/*
 * Reads a program's command line against its rules, answers help and version requests itself, and
 * tells the caller whether to go on. The overload taking a parser does the deciding; the other two
 * build an argument list, from argv or from the front of a text, and afterwards strip what was
 * consumed. A result of -1 means continue, and any other value is an exit code. The caller's argv
 * or text changes only when the command line is accepted.
 */
#include "framework/base/ProgramCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/base/Log.h"
#include "vx_version.h"

namespace vxstart {

namespace {

void print(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  if (!text.endsWith('\n')) std::fputc('\n', stream);
  std::fflush(stream);
}

// Unset, empty and "0" mean off; any other value means on, even "false".
bool verboseFromEnvironment() {
  const char* value = std::getenv("VX_VERBOSE");
  return value && *value && std::strcmp(value, "0") != 0;
}

// The usage: the rules' text, else the parser's help, which wants an application object for the program's name.
QString usageOf(QCommandLineParser& parser, const QStringList& arguments, const ProgramCommandLine& rules) {
  if (!rules.usage.isEmpty()) return rules.usage;
  std::unique_ptr<QCoreApplication> app;
  // QCoreApplication keeps references to argc and argv for its whole life, so they are static and
  // not locals of this call. The temporary application itself ends on return, after the help text
  // has been built.
  static int argc = 1;
  static QByteArray arg0;
  static char* argv[] = {nullptr, nullptr};
  if (!QCoreApplication::instance()) {
    arg0 = (arguments.isEmpty() ? rules.program : arguments.first()).toLocal8Bit();
    argv[0] = arg0.data();
    app.reset(new QCoreApplication(argc, argv));
  }
  return parser.helpText();
}

}  // namespace

const char* versionText() { return VX_VERSION_TEXT; }

// The order decides which answer wins: a parse error is refused even beside --help, while help and
// version come before the checks on stray arguments and the program's own rules. Since -1 means
// continue, refusedExitCode must not be negative.
int readCommandLine(QCommandLineParser& parser, const QStringList& arguments, const ProgramCommandLine& rules) {
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Print the version and end."));
  const QCommandLineOption verbose(QStringLiteral("verbose"),
                                   QStringLiteral("Every log line also on the console (or VX_VERBOSE=1)."));
  parser.addOption(version);
  parser.addOption(verbose);
  auto refuse = [&](const QString& line) {
    print(stderr, rules.program + QStringLiteral(": ") + line);
    print(stderr, usageOf(parser, arguments, rules));
    return rules.refusedExitCode;
  };
  if (!parser.parse(arguments)) return refuse(parser.errorText());
  if (parser.isSet(help)) {
    print(stdout, usageOf(parser, arguments, rules));
    return 0;
  }
  if (parser.isSet(version)) {
    print(stdout, rules.program + QLatin1Char(' ') + QLatin1String(versionText()));
    return 0;
  }
  if (!parser.positionalArguments().isEmpty())
    return refuse(QStringLiteral("unknown argument '%1'").arg(parser.positionalArguments().first()));
  if (rules.check) {
    const QString bad = rules.check(parser);
    if (!bad.isEmpty()) return refuse(bad);
  }
  // Reached only by an accepted command line, so a refusal, help or version leaves the console
  // setting as it was.
  vxlog::setConsoleVerbose(parser.isSet(verbose) || verboseFromEnvironment());
  return -1;
}

int readCommandLine(int& argc, char** argv, const ProgramCommandLine& rules,
                    const std::function<void(QCommandLineParser&)>& addOptions) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  if (addOptions) addOptions(parser);
  const int code = readCommandLine(parser, arguments, rules);
  if (code < 0 && parser.isSet(QStringLiteral("verbose"))) {
    // Compacts argv in place, keeping the program name. With {prog, --verbose, -x}, "-x" moves to
    // index 1, index 2 becomes null and argc drops from 3 to 2. Verbosity set by the environment
    // alone leaves argv untouched.
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
      if (std::strcmp(argv[i], "--verbose") != 0) argv[kept++] = argv[i];
    }
    if (kept < argc) argv[kept] = nullptr;
    argc = kept;
  }
  return code;
}

// Takes leading words that start with '-' as options and stops at the first other word. For
// "--verbose  hi", taken is 9, and the text left is "  hi" with its blanks. Quotes have no meaning
// here, and an option's value must be in the same word, as in "--name=value".
int readOptionsBeforeText(const char* program, std::string& text, const ProgramCommandLine& rules) {
  QStringList arguments{QString::fromLocal8Bit(program)};
  size_t taken = 0;  // the text up to the end of the last option
  for (size_t at = 0;;) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size() || text[at] != '-') break;
    const size_t end = text.find_first_of(" \t", at);
    taken = end == std::string::npos ? text.size() : end;
    arguments << QString::fromLocal8Bit(text.data() + at, static_cast<int>(taken - at));
    at = taken;
  }
  QCommandLineParser parser;
  const int code = readCommandLine(parser, arguments, rules);
  if (code < 0) text.erase(0, taken);
  return code;
}

}  // namespace vxstart
