#pragma once
// The one line a failed job leaves on the standard error: the file it failed on and why.

#include <cstdio>
#include <string>

#include "win/types.h"

// A line for the person running the tool on `stream`, and the same line in the log (an error or a warning),
// which does not repeat it on the console.
void TellAndLog(FILE* stream, bool failure, const std::string& line);

// How many ReportFailure lines this process has written: a step that fails without one says why itself.
int ReportedFailures();

// Writes "<file>: <cause>" on the standard error and in the log.
void ReportFailure(const std::string& file, const std::string& cause);
void ReportFailure(const std::wstring& file, const std::string& cause);

// What a Windows error code of the file functions means, in words.
std::string ErrorText(DWORD error);
// What errno means, in words.
std::string ErrnoText(int error);

// The line of a failed extraction of archive into folder: the entry that failed (its target named)
// or the archive, and why.
void ReportExtractFailure(const std::wstring& archive, const std::wstring& folder, HRESULT result,
                          const std::wstring& failedEntry, const std::string& cause);
