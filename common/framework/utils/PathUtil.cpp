#include "framework/utils/PathUtil.h"

namespace {

template <typename S, typename Ch>
void addSeparator(S& path, Ch slash, Ch backslash) {
  if (path.empty()) return;
  Ch last = path.back();
  if (last != slash && last != backslash) path.push_back(slash);
}

}  // namespace

PathUtil& PathUtil::operator=(const PathUtil&) { return *this; }

void PathUtil::pathAddBackslash(CStringW& path) {
  if (path.IsEmpty()) return;
  wchar_t last = path[path.GetLength() - 1];
  if (last != L'/' && last != L'\\') path += L'/';
}

void PathUtil::pathAddBackslash(std::string& path) { addSeparator(path, '/', '\\'); }

void PathUtil::pathAddBackslash(std::wstring& path) { addSeparator(path, L'/', L'\\'); }

void PathUtil::pathAddBackslash(QString& path) {
  if (path.isEmpty()) return;
  QChar last = path.back();
  if (last != QLatin1Char('/') && last != QLatin1Char('\\')) path.append(QLatin1Char('/'));
}

void PathUtil::pathRemoveFileSpec(CStringW& path) {
  int cut = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
  if (cut < 0) {
    path.Empty();
    return;
  }
  path = path.Left(cut);
}
