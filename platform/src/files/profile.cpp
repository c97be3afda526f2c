// Private profile (INI) files.

#include <sys/stat.h>

#include <cerrno>
#include <cwctype>
#include <string>
#include <vector>

#include "core/posix_file.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"
#include "win/profileapi.h"

namespace {

// The UTF-8 byte order mark.
const char kBom[] = "\xEF\xBB\xBF";

// Text of nothing but white space gives an empty string, which apply uses to detect blank lines.
std::wstring trimmed(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(static_cast<wint_t>(text[begin]))) ++begin;
  while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

// Null counts as text without a break, since a null key or value is a valid request to delete.
bool hasLineBreak(LPCWSTR text) {
  if (!text) return false;
  for (; *text; ++text) {
    if (*text == L'\r' || *text == L'\n') return true;
  }
  return false;
}

// The section name of a "[name]" line, or false.
bool sectionOf(const std::wstring& line, std::wstring& name) {
  // Anything after the first "]" is ignored: " [ Mail ] x" names the section "Mail", and "[]" has
  // an empty name. On false, `name` is left alone.
  const std::wstring t = trimmed(line);
  if (t.size() < 2 || t.front() != L'[') return false;
  const size_t close = t.find(L']');
  if (close == std::wstring::npos) return false;
  name = trimmed(t.substr(1, close - 1));
  return true;
}

// The key of a "key=value" line, or false.
bool keyOf(const std::wstring& line, std::wstring& key) {
  // The first "=" divides the line, so "a = b=c" has the key "a" and the value may hold further
  // signs.
  const size_t eq = line.find(L'=');
  if (eq == std::wstring::npos) return false;
  key = trimmed(line.substr(0, eq));
  return true;
}

// The lines changed as the call asks.
void apply(std::vector<std::wstring>& lines, const std::wstring& section, LPCWSTR key, LPCWSTR value) {
  // [begin, end) of the section's lines, its header included.
  size_t begin = lines.size(), end = lines.size();
  // `begin` equal to lines.size() means that the section has not been found yet. The first section
  // of that name counts, and the next header of whatever name ends it. For "[A]", "x=1", "", "[B]"
  // and section A the range is 0 to 3.
  for (size_t i = 0; i < lines.size(); ++i) {
    std::wstring name;
    if (!sectionOf(lines[i], name)) continue;
    if (begin == lines.size()) {
      if (sameName(name, section)) begin = i;
    } else {
      end = i;
      break;
    }
  }
  // Without a key the whole section goes, blank lines before the next header included. A missing
  // section is no error.
  if (!key) {
    if (begin < lines.size()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                                          lines.begin() + static_cast<std::ptrdiff_t>(end));
    return;
  }
  const std::wstring wantedKey = trimmed(key);
  // A missing section is added at the end of the file, but only when there is a value to store.
  if (begin == lines.size()) {
    if (!value) return;
    lines.push_back(L"[" + section + L"]");
    lines.push_back(wantedKey + L"=" + value);
    return;
  }
  // Starts at the header, so in a section with nothing but blank lines a new key goes right below
  // it.
  size_t last = begin;  // the section's last line that is not blank
  for (size_t i = begin + 1; i < end; ++i) {
    std::wstring name;
    // Only the first line with the key is changed or removed. Returning at once matters, as an
    // erase shifts the lines and makes `end` stale.
    if (keyOf(lines[i], name) && sameName(name, wantedKey)) {
      if (value) lines[i] = name + L"=" + value;  // the key keeps its spelling
      else lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    if (!trimmed(lines[i]).empty()) last = i;
  }
  // Keeps the blank lines between two sections in place: adding y to the section [A] above puts
  // "y=2" at index 2, before the empty line.
  if (value) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), wantedKey + L"=" + value);
}

}  // namespace

BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR string, LPCWSTR fileName) {
  using namespace vxplatform;
  if (!appName && !keyName && !string) return TRUE;  // nothing is cached here
  // A line break would split the entry when the file is next read: a value of "1\n[B]" would start
  // a new section.
  if (!appName || !fileName || !*fileName || hasLineBreak(appName) || hasLineBreak(keyName) || hasLineBreak(string)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = nativePath(fileName);
  struct stat st;
  if (::stat(detail::folderOf(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }

  // Taken before the read and held until the return, so that two writers cannot both start from
  // the same old text and lose a change. The lock's name does not depend on the file, so writes to
  // different profiles also wait for each other.
  detail::FileLock lock(platformRoot() + "/PrivateProfiles" + detail::kLockFileSuffix);
  std::string text;
  // A missing file counts as empty and is created below.
  if (!detail::readFile(path, text) && errno != ENOENT) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  const bool bom = text.compare(0, 3, kBom) == 0;
  // Left in place, the mark would precede the "[" of a header on the first line and hide that
  // section from sectionOf. It is put back on writing.
  if (bom) text.erase(0, 3);
  std::vector<std::wstring> lines;
  size_t start = 0;
  // Accepts both "\n" and "\r\n" ends. A final line break adds no empty line, so repeated writes
  // do not make the file grow.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(utf8ToWide(line));
    start = end + 1;
  }

  apply(lines, trimmed(appName), keyName, string);

  std::string out = bom ? kBom : "";
  for (const std::wstring& line : lines) out += wideToUtf8(line) + "\r\n";
  // The file is replaced as a whole, so the permission bits of an existing one have to be carried
  // over.
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : detail::kSharedFileMode;
  if (!detail::replaceFile(path, out, mode)) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
