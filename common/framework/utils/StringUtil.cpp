/*
 * Converts text between Qt, ATL and standard strings and between code pages, and formats, splits,
 * trims, encodes and compares it. The public methods are mostly thin wrappers: templates in the
 * unnamed namespace do the work once for char and wchar_t, and overloads choose the character
 * type. Code-page work passes through toWide and toMultiByte, which query the length, fill a local
 * buffer and then swap it into the output. Nothing is kept between calls, so results depend on the
 * arguments and on the system's code-page settings. Some overloads edit the caller's string and
 * return a reference to it, while others return a new string.
 */
#include "framework/utils/StringUtil.h"

#include <QByteArray>
#include <QJsonValue>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cwchar>
#include <limits>
#include <memory>

#include "win/strconv.h"

namespace {

// Size of the first attempt, in characters and with the terminator included: text of up to 1023
// characters needs no heap.
constexpr size_t kStackChars = 1024;
// The largest heap buffer tried, 1024 doubled 15 times. Text that does not fit in it leaves the
// destination empty.
constexpr size_t kMaxChars = 33554432;

// One formatting pass into buf; the number of characters the full text needs, or -1.
int formatInto(char* buf, size_t size, const char* format, va_list args) {
  va_list pass;
  // Formatting consumes a va_list, and formatGrowing may run several passes over the same
  // arguments, so each pass works on its own copy.
  va_copy(pass, args);
  int n = std::vsnprintf(buf, size, format, pass);
  va_end(pass);
  return n;
}

// Wide counterpart with a richer result: a length when the text fits, INT_MAX when it must be
// tried again in a larger buffer, and -2 when a larger buffer would not help.
int formatInto(wchar_t* buf, size_t size, const wchar_t* format, va_list args) {
  va_list pass;
  va_copy(pass, args);
  // Cleared first, because a value left by an earlier call could make a mere lack of room look
  // like an encoding error.
  errno = 0;
  int n = std::vswprintf(buf, size, format, pass);
  int error = errno;
  va_end(pass);
  // The wide form reports a text that does not fit like a failure; only a real one stops the growth.
  if (n < 0 && (error == EINVAL || error == EILSEQ)) return -2;
  // The needed length is unknown here, so INT_MAX stands for "larger than this buffer".
  if (n < 0) return std::numeric_limits<int>::max();
  return n;
}

// Formats into a 1024-character stack buffer first, then into heap buffers of twice the size.
template <typename Ch>
void formatGrowing(std::basic_string<Ch>& dst, const Ch* format, va_list args) {
  // The destination is emptied before the arguments are read, so no argument may point into it. A
  // null format or a failed pass then leaves it empty.
  dst.clear();
  if (!format) return;
  Ch stackBuf[kStackChars];
  int n = formatInto(stackBuf, kStackChars, format, args);
  if (n < 0) return;
  // Strictly less, because the terminator needs a place too: a result of 1024 means the last
  // character was cut off.
  if (static_cast<size_t>(n) < kStackChars) {
    dst.assign(stackBuf, static_cast<size_t>(n));
    return;
  }
  for (size_t size = kStackChars * 2; size <= kMaxChars; size *= 2) {
    // A known length skips sizes that cannot hold it: for 5000 characters, 2048 and 4096 are
    // passed over and 8192 is formatted. With INT_MAX the length is unknown, so no size is
    // skipped.
    if (static_cast<size_t>(n) >= size && n != std::numeric_limits<int>::max()) continue;
    std::unique_ptr<Ch[]> heapBuf(new (std::nothrow) Ch[size]);
    if (!heapBuf) return;
    n = formatInto(heapBuf.get(), size, format, args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < size) {
      dst.assign(heapBuf.get(), static_cast<size_t>(n));
      return;
    }
  }
}

// Counts the matches first, then builds the result in one allocation. Matches are taken from left
// to right without overlap, and inserted text is not searched again: replacing "aa" with "b" in
// "aaa" gives "ba" and returns 1. Without a match the target stays untouched.
template <typename Ch>
size_t replaceAll(const std::basic_string<Ch>& find, const std::basic_string<Ch>& replacement,
                  std::basic_string<Ch>& target) {
  if (target.empty() || find.empty()) return 0;
  size_t count = 0;
  for (size_t p = target.find(find); p != std::basic_string<Ch>::npos; p = target.find(find, p + find.size())) ++count;
  if (count == 0) return 0;
  std::basic_string<Ch> out;
  // Matches do not overlap, so count * find.size() cannot exceed the target's size and the
  // subtraction cannot wrap.
  out.reserve(target.size() - count * find.size() + count * replacement.size());
  size_t from = 0;
  for (size_t p = target.find(find); p != std::basic_string<Ch>::npos; p = target.find(find, from)) {
    out.append(target, from, p - from);
    out.append(replacement);
    from = p + find.size();
  }
  out.append(target, from, std::basic_string<Ch>::npos);
  target.swap(out);
  return count;
}

// Tokens between runs of delimiter characters; empty tokens never appear.
template <typename Ch>
void tokenize(const std::basic_string<Ch>& text, const std::basic_string<Ch>& delimiters,
              std::list<std::basic_string<Ch>>& tokens) {
  // Earlier contents of the list are dropped. With "," as delimiter, "a,,b," yields "a" and "b";
  // with no delimiters, a non-empty text is one token.
  tokens.clear();
  size_t pos = 0;
  for (;;) {
    size_t start = text.find_first_not_of(delimiters, pos);
    if (start == std::basic_string<Ch>::npos) return;
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::basic_string<Ch>::npos) {
      tokens.push_back(text.substr(start));
      return;
    }
    tokens.push_back(text.substr(start, end - start));
    // This may equal the text's length when a delimiter comes last; the next search then finds
    // nothing and ends the loop.
    pos = end + 1;
  }
}

// The C-string view of a standard string: it ends at the first NUL.
template <typename Ch>
std::basic_string<Ch> upToNul(const std::basic_string<Ch>& text) {
  return std::basic_string<Ch>(text.c_str());
}

// Blank means a space or a code from 0 to 29, which takes in NUL, tab, line feed and carriage
// return. Wider Unicode spaces are not blank.
template <typename Ch>
bool isBlank(Ch unit) {
  using U = typename std::make_unsigned<Ch>::type;
  // Compared as unsigned, since a signed char of 0x80 or more is negative and would pass the <= 29
  // test, trimming bytes of non-ASCII text.
  U u = static_cast<U>(unit);
  return u == 32 || u <= 29;
}

// Works in place and returns its argument, so calls can be chained. Trim runs it before trimLeft,
// which leaves fewer characters to shift to the front.
template <typename Ch>
std::basic_string<Ch>& trimRight(std::basic_string<Ch>& text) {
  size_t n = text.size();
  while (n > 0 && isBlank(text[n - 1])) --n;
  text.resize(n);
  return text;
}

template <typename Ch>
std::basic_string<Ch>& trimLeft(std::basic_string<Ch>& text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  text.erase(0, i);
  return text;
}

// Lets the pointer overloads of the trim methods take null and return an empty string.
template <typename Ch>
std::basic_string<Ch> copyOf(const Ch* text) {
  return text ? std::basic_string<Ch>(text) : std::basic_string<Ch>();
}

// Converts NUL-terminated text from a code page; false when the length query fails.
bool toWide(UINT codePage, const char* input, int length, std::wstring& output) {
  output.clear();
  if (!input) return false;
  // A length of -1 makes the API measure up to the NUL and count it too: "ab" gives 3. A length of
  // 0 is an error to the API, so callers with possibly empty counted text must handle that case
  // first.
  int n = MultiByteToWideChar(codePage, 0, input, length, nullptr, 0);
  if (n <= 0) return false;
  std::wstring buf(static_cast<size_t>(n), L'\0');
  n = MultiByteToWideChar(codePage, 0, input, length, &buf[0], n);
  if (n <= 0) return true;
  buf.resize(static_cast<size_t>(n));
  // Only the -1 form adds a terminator. With an explicit length, a final NUL belongs to the text
  // and stays.
  if (length == -1 && !buf.empty() && buf.back() == L'\0') buf.pop_back();
  output.swap(buf);
  return true;
}

// Mirror of toWide, with the same length rules. The two trailing null pointers are required for
// UTF-8, and they mean that characters the code page lacks are replaced without notice.
bool toMultiByte(UINT codePage, const wchar_t* input, int length, std::string& output) {
  output.clear();
  if (!input) return false;
  int n = WideCharToMultiByte(codePage, 0, input, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::string buf(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(codePage, 0, input, length, &buf[0], n, nullptr, nullptr);
  if (n <= 0) return true;
  buf.resize(static_cast<size_t>(n));
  if (length == -1 && !buf.empty() && buf.back() == '\0') buf.pop_back();
  output.swap(buf);
  return true;
}

// Characters that would end a query item or change what it means once decoded.
QString escapeQueryText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      // The text is scanned once, so the percent signs added here are not escaped again. A literal
      // "%41" becomes "%2541" and is not later read as "A".
      case '%': out += QLatin1String("%25"); break;
      case '#': out += QLatin1String("%23"); break;
      case '+': out += QLatin1String("%2B"); break;
      case ' ': out += QLatin1String("%20"); break;
      default: out += c;
    }
  }
  return out;
}

// A decimal number read the way atoi does, held to the int range.
int readDecimal(const std::string& text) {
  // Text without leading digits gives 0 and "3beta" gives 3. The range checks matter where long is
  // wider than int; otherwise strtol has already clamped the value.
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

QString StringUtil::cs2qs(CStringT<wchar_t> text) {
  return QString::fromWCharArray(text.GetString(), text.GetLength());
}

CStringT<wchar_t> StringUtil::qs2cs(QString text) {
  // The 8-bit form in the ANSI code page, read back through the thread's ANSI code page.
  std::string local;
  const std::wstring wide = text.toStdWString();
  // An empty string skips the conversion, as its length of 0 would be rejected; local then stays
  // empty and the result is empty too. Characters the ANSI code page cannot hold do not survive
  // this round trip.
  if (!wide.empty()) toMultiByte(CP_ACP, wide.c_str(), static_cast<int>(wide.size()), local);
  std::wstring back;
  toWide(CP_THREAD_ACP, local.c_str(), -1, back);
  return CStringT<wchar_t>(back.c_str());
}

// Reads the bytes as UTF-8, unlike stringToWstring, which takes them as ANSI, so the two are not
// interchangeable for non-ASCII text.
QString StringUtil::str2qs(std::string text) { return QString::fromStdString(text); }

std::wstring StringUtil::stringToWstring(const std::string& text) {
  std::wstring out;
  toWide(CP_ACP, text.c_str(), -1, out);
  return out;
}

std::string StringUtil::wstringToString(const std::wstring& text) {
  std::string out;
  toMultiByte(CP_ACP, text.c_str(), -1, out);
  return out;
}

// The explicit length carries embedded NULs across. The result is true even if the conversion
// fails; an empty output for non-empty input is the sign of that.
bool StringUtil::MBCSToUnicode(const std::string& input, std::wstring& output, int codePage) {
  if (input.empty()) {
    output.clear();
    return true;
  }
  toWide(static_cast<UINT>(codePage), input.data(), static_cast<int>(input.size()), output);
  return true;
}

// Unlike the string overload, this one reports null input and a failed length query as false. An
// empty string converts to an empty output and returns true.
bool StringUtil::MBCSToUnicode(const char* input, std::wstring& output, int codePage) {
  return toWide(static_cast<UINT>(codePage), input, -1, output);
}

bool StringUtil::UnicodeToMBCS(const std::wstring& input, std::string& output, int codePage) {
  if (input.empty()) {
    output.clear();
    return true;
  }
  toMultiByte(static_cast<UINT>(codePage), input.data(), static_cast<int>(input.size()), output);
  return true;
}

bool StringUtil::UnicodeToMBCS(const wchar_t* input, std::string& output, int codePage) {
  return toMultiByte(static_cast<UINT>(codePage), input, -1, output);
}

QString StringUtil::QStrToBase64(QString text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

// Only the part before the first NUL is decoded, and the decoded bytes are read as UTF-8, matching
// QStrToBase64.
QString StringUtil::Base64ToQStr(QString text) {
  QByteArray bytes = text.toUtf8();
  int nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  return QString::fromUtf8(QByteArray::fromBase64(bytes));
}

// Form-style encoding of the UTF-8 bytes: a space becomes "+", and a real plus becomes "%2B", so
// the two stay distinct. For example, "é" is the bytes C3 A9 and gives "%C3%A9".
QString StringUtil::QUrlEncode(const QString& text) {
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray bytes = text.toUtf8();
  QByteArray out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    // Unsigned, so that the shift below yields an index from 0 to 15 for bytes above 0x7F.
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.append(static_cast<char>(c));
    } else if (c == ' ') {
      out.append('+');
    } else {
      out.append('%');
      out.append(hex[c >> 4]);
      out.append(hex[c & 0x0F]);
    }
  }
  return QString::fromLatin1(out);
}

QString StringUtil::jsonObjectToQueryString(const QJsonObject& object) {
  QUrlQuery query;
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    // Values pass through QVariant, so numbers and booleans become their text, while null, arrays
    // and nested objects have no string form and give an empty value. {"a b": 1} becomes
    // "a%20b=1".
    query.addQueryItem(escapeQueryText(it.key()), escapeQueryText(it.value().toVariant().toString()));
  }
  // Spaces and "#" stay encoded; everything else as in the default form.
  return query.toString(QUrl::EncodeSpaces | QUrl::EncodeDelimiters);
}

std::wstring StringUtil::Printf(const wchar_t* format, ...) {
  std::wstring out;
  va_list args;
  va_start(args, format);
  formatGrowing(out, format, args);
  va_end(args);
  return out;
}

// The returned reference is dst itself. Passing dst.c_str() as an argument is not allowed, because
// dst is cleared before formatting.
const std::string& StringUtil::StringPrintf(std::string& dst, const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatGrowing(dst, format, args);
  va_end(args);
  return dst;
}

const std::wstring& StringUtil::StringPrintf(std::wstring& dst, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  formatGrowing(dst, format, args);
  va_end(args);
  return dst;
}

size_t StringUtil::ReplaceAll(const std::string& find, const std::string& replacement, std::string& target) {
  return replaceAll(find, replacement, target);
}

size_t StringUtil::ReplaceAll(const std::wstring& find, const std::wstring& replacement, std::wstring& target) {
  return replaceAll(find, replacement, target);
}

// Text and delimiters are both cut at their first NUL before splitting; StringTokenize, by
// contrast, treats a NUL as an ordinary character.
std::list<std::string> StringUtil::Split(const std::string& text, const std::string& delimiters) {
  std::list<std::string> tokens;
  tokenize(upToNul(text), upToNul(delimiters), tokens);
  return tokens;
}

std::list<std::wstring> StringUtil::Split(const std::wstring& text, const std::wstring& delimiters) {
  std::list<std::wstring> tokens;
  tokenize(upToNul(text), upToNul(delimiters), tokens);
  return tokens;
}

int StringUtil::StringTokenize(const std::string& text, const std::string& delimiters,
                               std::list<std::string>& tokens) {
  tokenize(text, delimiters, tokens);
  return static_cast<int>(tokens.size());
}

std::string StringUtil::Trim(const char* text) {
  std::string s = copyOf(text);
  return trimLeft(trimRight(s));
}

std::wstring StringUtil::Trim(const wchar_t* text) {
  std::wstring s = copyOf(text);
  return trimLeft(trimRight(s));
}

std::string& StringUtil::Trim(std::string& text) { return trimLeft(trimRight(text)); }

std::wstring& StringUtil::Trim(std::wstring& text) { return trimLeft(trimRight(text)); }

std::string StringUtil::TrimLeft(const char* text) {
  std::string s = copyOf(text);
  return trimLeft(s);
}

std::wstring StringUtil::TrimLeft(const wchar_t* text) {
  std::wstring s = copyOf(text);
  return trimLeft(s);
}

std::string& StringUtil::TrimLeft(std::string& text) { return trimLeft(text); }

std::wstring& StringUtil::TrimLeft(std::wstring& text) { return trimLeft(text); }

std::string StringUtil::TrimRight(const char* text) {
  std::string s = copyOf(text);
  return trimRight(s);
}

std::wstring StringUtil::TrimRight(const wchar_t* text) {
  std::wstring s = copyOf(text);
  return trimRight(s);
}

std::string& StringUtil::TrimRight(std::string& text) { return trimRight(text); }

std::wstring& StringUtil::TrimRight(std::wstring& text) { return trimRight(text); }

// Changes A to Z only, whatever the locale. This wide form returns a copy, whereas the narrow one
// edits its argument.
std::wstring StringUtil::MakeLowerString(const std::wstring& text) {
  std::wstring out(text);
  for (auto& c : out) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
  }
  return out;
}

void StringUtil::MakeLowerString(std::string& text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
}

std::wstring StringUtil::MakeUpperString(const std::wstring& text) {
  std::wstring out(text);
  for (auto& c : out) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - (L'a' - L'A'));
  }
  return out;
}

std::wstring StringUtil::ReparsePath(const std::wstring& path) {
  // Separators become the platform's one, and a doubled one is made single.
  std::wstring out(path);
  if (out.empty()) return out;
  // Backslashes go first so that mixed pairs are caught as well: "a\/b" turns into "a//b" and then
  // "a/b".
  replaceAll(std::wstring(L"\\"), std::wstring(L"/"), out);
  replaceAll(std::wstring(L"//"), std::wstring(L"/"), out);
  return out;
}

// True when version is the newer one: the first differing part decides, compared as a number, so
// "1.10" beats "1.9" although it sorts lower as text. Identical strings and versions with
// different numbers of parts give false.
bool StringUtil::compareVersion(std::string version, std::string other) {
  if (version == other) return false;
  std::list<std::string> mine = Split(version, ".");
  std::list<std::string> theirs = Split(other, ".");
  if (mine.size() != theirs.size()) return false;
  // The equal sizes checked above let b advance with a without an end test of its own.
  for (auto a = mine.begin(), b = theirs.begin(); a != mine.end(); ++a, ++b) {
    int x = readDecimal(*a);
    int y = readDecimal(*b);
    if (x != y) return x > y;
  }
  return true;
}
