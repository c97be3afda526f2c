/*
 * Extends and trims folder paths held in several string types, and finds the folder of a loaded
 * module. Either slash is recognised as a separator, while a forward slash is what gets appended.
 */
#include "framework/utils/PathUtil.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <algorithm>

#include "framework/utils/StringUtil.h"
#include "win/kernel.h"

namespace {

template <typename S, typename Ch>
void addSeparator(S& path, Ch slash, Ch backslash) {
  // An empty path stays empty; a lone separator would name the root instead.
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
  // ReverseFind gives -1 for an absent character, so the larger result is the last separator of
  // either kind. "C:/a/b" and "C:/a/" become "C:/a" and "C:/a"; a bare name becomes empty.
  int cut = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
  if (cut < 0) {
    path.Empty();
    return;
  }
  path = path.Left(cut);
}

std::string PathUtil::getModulePath(HINSTANCE module) {
  char name[MAX_PATH] = {0};
  DWORD n = GetModuleFileNameA(module, name, MAX_PATH);
  if (n == 0) return std::string();
  // A path too long for the buffer is cut and reported as MAX_PATH characters; the clamp leaves
  // the terminator out.
  std::string path(name, std::min<size_t>(n, MAX_PATH - 1));
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind('/');
  if (cut == std::string::npos) return std::string();
  return path.substr(0, cut + 1);
}

QString PathUtil::getModulePath() { return QCoreApplication::applicationDirPath(); }

std::wstring PathUtil::getModulePathW(HINSTANCE module) { return StringUtil::stringToWstring(getModulePath(module)); }

QString PathUtil::getFullPathByEnv(QString name, QString tail) {
  // An unset variable contributes nothing, leaving tail alone; no separator is put between the
  // two.
  return QProcessEnvironment::systemEnvironment().value(name) + tail;
}
