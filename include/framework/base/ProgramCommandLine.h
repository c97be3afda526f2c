#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "framework/vxCommonGlobal.h"

class QCommandLineParser;

// What every program's command line has in common, read first thing in `main`, before the program does anything.
namespace vxstart {

struct ProgramCommandLine {
  // The program's name in the lines printed.
  QString program;
  // Printed for --help and after a refused argument; empty: the parser's own help text.
  QString usage;
  // The exit code after a refused command line.
  int refusedExitCode = 1;
  // An argument the parser took that the program cannot use: the line to print ("--act abc: ..."), else empty.
  std::function<QString(const QCommandLineParser&)> check;
};

// Parses `arguments` (the program's path first) with `parser`, which holds the program's own options, after adding
// --help (and -h, -?), --version and --verbose to it. --help prints the usage, --version the program's name and the
// version of the build, both to standard output. An option the parser refuses, an argument that is no option, or
// one that `rules.check` names gets one line on standard error naming it, then the usage. --verbose, or VX_VERBOSE
// set and not 0, keeps every log line on the console; otherwise it takes warnings and errors only.
// Returns -1 when the program goes on, else the exit code to end with: 0 after --help and --version,
// `rules.refusedExitCode` after a refusal.
VXCOMMON_EXPORT int readCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                                    const ProgramCommandLine& rules);
// The same for `argc`/`argv` and the program's own options added to a parser here; --verbose is taken off `argv`,
// so that a later parse of the program's own options does not meet it.
VXCOMMON_EXPORT int readCommandLine(int& argc, char** argv, const ProgramCommandLine& rules,
                                    const std::function<void(QCommandLineParser&)>& addOptions = {});
// For a program whose command line is one text (a JSON message, never starting with '-'): the blank-separated words
// at the start of `text` that begin with '-' are read as options as above and taken off `text`.
VXCOMMON_EXPORT int readOptionsBeforeText(const char* program, std::string& text, const ProgramCommandLine& rules);

// The version the build stamps (VX_VERSION).
VXCOMMON_EXPORT const char* versionText();

}  // namespace vxstart
