#pragma once
// A caller that reads a starter's output to its end, as a shell's $(...) does, gets that end when the starter ends,
// unless a child the starter left running holds one of the starter's output streams.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace vxtest {

struct CallerRead {
  bool ended = false;   // the caller's read ended within the wait
  int exitCode = -1;    // the caller's, once it ended
  QByteArray out;       // what the caller printed
  qint64 child = 0;     // the started child's process number; 0 when none was found
  QStringList streams;  // where the child's standard input, output and error lead
  QStringList pipes;    // the child's descriptors that lead to a pipe ("3: pipe:[...]")
};

// Runs bash -c script with args ($0, $1, ...) and waits at most waitMs for it to end; then waits at most 30 s for
// childPid() to give the started child's number and reads the child's descriptors. endChild(child) ends the child
// (when not given: SIGKILL), and the caller is ended if it had not.
CallerRead readStarterOutput(const QString& script, const QStringList& args, const std::function<qint64()>& childPid,
                             const std::function<void(qint64)>& endChild = {},
                             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                             int waitMs = 60000);

// The caller's read ended and the child was found and holds no pipe, the caller's among them.
::testing::AssertionResult childHoldsNoneOfTheCallersStreams(const CallerRead& read);

// The process number written in a pid file; 0 while there is none (the file exists before the number is in it).
qint64 pidInFile(const QString& path);

}  // namespace vxtest
