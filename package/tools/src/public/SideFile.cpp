#include "SideFile.h"

#include <atomic>

#include "win/error.h"
#include "win/fileapi.h"
#include "win/kernel.h"

namespace {

constexpr int kAttempts = 64;

int lastSeparator(const CStringW& path) {
  for (int i = path.GetLength() - 1; i >= 0; --i) {
    if (path[i] == L'/' || path[i] == L'\\') return i;
  }
  return -1;
}

}  // namespace

bool MakeBeside(const CStringW& path, const std::function<bool(const CStringW&)>& make, CStringW& made) {
  static std::atomic<unsigned> counter{0};
  const int at = lastSeparator(path);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    CStringW name;
    name.Format(L"%ls.%ls.%lx.%x.tmp", path.Left(at + 1).GetString(), path.Mid(at + 1).GetString(),
                static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1) ^ (GetTickCount() << 12));
    if (make(name)) {
      made = name;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

HANDLE CreateBeside(const CStringW& path, DWORD access, DWORD share, CStringW& made) {
  HANDLE file = INVALID_HANDLE_VALUE;
  MakeBeside(
      path,
      [&](const CStringW& name) {
        file = CreateFileW(name, access, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
      },
      made);
  return file;
}
