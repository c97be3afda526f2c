/*
 * Puts failures into words and writes each as one line on standard error and in the log.
 * ReportExtractFailure chooses the file to name and the cause, then goes through ReportFailure,
 * which counts the line and passes it to TellAndLog. The count is the only state kept here and is
 * atomic, so threads may report at the same time.
 */
#include "7zFailure.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "KSExtractCallback.h"
#include "framework/base/Log.h"
#include "vxplatform/text.h"
#include "win/error.h"

void TellAndLog(FILE* stream, bool failure, const std::string& line) {
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
  // Named so that it lives until the function returns; an unnamed temporary would be gone before
  // the log call.
  vxlog::KeptFromConsole kept;
  if (failure) LOG_ERROR("%s", line.c_str());
  else LOG_WARNING("%s", line.c_str());
}

namespace {
std::atomic<int> g_reported{0};
}  // namespace

int ReportedFailures() { return g_reported.load(); }

void ReportFailure(const std::string& file, const std::string& cause) {
  // The wide overload ends here too, so a line counts once; calling TellAndLog directly leaves the
  // count alone.
  g_reported.fetch_add(1);
  TellAndLog(stderr, true, file + ": " + cause);
}

void ReportFailure(const std::wstring& file, const std::string& cause) {
  ReportFailure(vxplatform::wideToUtf8(file), cause);
}

std::string ErrnoText(int error) { return std::strerror(error); }

std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrnoText(ENOENT);
    case ERROR_ACCESS_DENIED: return ErrnoText(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ErrnoText(EEXIST);
    case ERROR_DISK_FULL: return ErrnoText(ENOSPC);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ErrnoText(ENOMEM);
    case ERROR_SHARING_VIOLATION: return "it is in use";
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "system error %u", static_cast<unsigned>(error));
      return text;
    }
  }
}

void ReportExtractFailure(const std::wstring& archive, const std::wstring& folder, HRESULT result,
                          const std::wstring& failedEntry, const std::string& cause) {
  // A named entry takes precedence and result is then ignored: folder "out", entry "a\b.txt" and
  // cause "it is in use" give "out/a/b.txt: cannot be extracted (it is in use)".
  if (!failedEntry.empty()) {
    std::wstring target = folder;
    if (!target.empty() && target.back() != L'/' && target.back() != L'\\') target += L'/';
    target += failedEntry;
    for (wchar_t& c : target) {
      if (c == L'\\') c = L'/';
    }
    ReportFailure(target, cause.empty() ? std::string("cannot be extracted") : "cannot be extracted (" + cause + ")");
    return;
  }
  std::string why;
  // These results are tested before the plain cause, so a cause given with kItemWithoutPath,
  // kItemDataError or S_FALSE is not shown.
  if (result == kItemWithoutPath) {
    why = "holds an entry without a usable path";
  } else if (result == kArchiveDamaged) {
    why = "is damaged (" + (cause.empty() ? std::string("7-Zip reports errors in it") : cause) + ")";
  } else if (result == kItemDataError) {
    why = "is damaged (an entry's data fails its check)";
  } else if (result == S_FALSE) {
    why = "holds no 7z archive";
  } else if (!cause.empty()) {
    why = cause;
  } else if (result == E_OUTOFMEMORY) {
    why = "cannot be extracted (out of memory)";
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "cannot be extracted (error 0x%08X)", static_cast<unsigned>(result));
    why = text;
  }
  ReportFailure(archive, why);
}
