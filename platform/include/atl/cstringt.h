/*
 * Implements a mutable string for narrow and wide text on top of one std::basic_string, with int
 * lengths and positions and -1 for "not found". The class template holds the text operations,
 * while a traits specialization for each character type supplies formatting, case mapping, the
 * blank test and conversion from the other type. A null pointer counts as empty text in
 * construction, assignment and comparison. Code that writes a shorter text through GetBuffer has
 * to call ReleaseBuffer afterwards, or the length still covers the whole buffer.
 */
#pragma once
// ATL-shaped string class: CStringT<wchar_t> (CStringW) and CStringT<char> (CStringA).

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <cctype>
#include <string>
#include <vector>

#include "win/strconv.h"

namespace vxplatform {
namespace atl_detail {

// Declared without a body, so only the two character types specialized below can be used.
template <typename T>
struct Traits;

template <>
struct Traits<char> {
  // Formats twice: the first pass only measures, the second writes. For "%d items" with 12 the
  // measure is 8, and the buffer gets 9 bytes for the terminator. A negative result leaves out
  // unchanged.
  static int vformat(std::string& out, const char* fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up the list it is given, so it runs on a copy and args stays fresh
    // for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return n;
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    out.assign(buf.data(), static_cast<size_t>(n));
    return n;
  }
  // The cast to unsigned char is needed because the C functions are undefined for negative values
  // other than EOF, which a plain char above 127 can become.
  static char toLower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
  static char toUpper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
  static bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
  // With length -1 the converter counts the terminator too: "abc" gives n = 4, and the last resize
  // cuts the text back to 3. Null, empty and inconvertible text all give an empty string.
  static std::string convert(const wchar_t* s) {
    if (!s || !*s) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, s, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n) - 1);
    return out;
  }
};

template <>
struct Traits<wchar_t> {
  static int vformat(std::wstring& out, const wchar_t* fmt, va_list args) {
    // vswprintf cannot measure: grow the buffer until the text fits.
    std::vector<wchar_t> buf(256);
    for (;;) {
      // Each attempt reads the arguments from the start, so each needs its own copy.
      va_list copy;
      va_copy(copy, args);
      int n = std::vswprintf(buf.data(), buf.size(), fmt, copy);
      va_end(copy);
      if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
        out.assign(buf.data(), static_cast<size_t>(n));
        return n;
      }
      // vswprintf reports a bad format and a short buffer alike, so this bound is what ends the
      // loop for a format that can never succeed. The size doubles from 256 to 67108864
      // characters, then -1 is returned.
      if (buf.size() >= (64u << 20)) return -1;
      buf.resize(buf.size() * 2);
    }
  }
  static wchar_t toLower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
  static wchar_t toUpper(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }
  static bool isSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
  // The mirror of the narrow version: n includes the terminator, which the last resize removes.
  static std::wstring convert(const char* s) {
    if (!s || !*s) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, &out[0], n);
    out.resize(static_cast<size_t>(n) - 1);
    return out;
  }
};

template <typename T>
inline size_t length(const T* s) {
  return std::char_traits<T>::length(s);
}

}  // namespace atl_detail
}  // namespace vxplatform

template <typename BaseType>
class CStringT {
 public:
  typedef BaseType XCHAR;
  typedef BaseType* PXSTR;
  typedef const BaseType* PCXSTR;
  // The other character type, so that each string also accepts literals of the opposite width.
  typedef typename std::conditional<std::is_same<BaseType, wchar_t>::value, char, wchar_t>::type YCHAR;
  typedef std::basic_string<BaseType> StdString;
  typedef vxplatform::atl_detail::Traits<BaseType> Traits;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;
  CStringT(PCXSTR s) { if (s) m_str.assign(s); }
  // Copies exactly length characters, terminators included, so s must hold that many; zero or a
  // negative length gives an empty string.
  CStringT(PCXSTR s, int length) { if (s && length > 0) m_str.assign(s, static_cast<size_t>(length)); }
  // Converts through the ANSI code page, and a failed conversion leaves the string empty.
  CStringT(const YCHAR* s) : m_str(Traits::convert(s)) {}
  CStringT(XCHAR ch, int repeat = 1) : m_str(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
  explicit CStringT(const StdString& s) : m_str(s) {}

  // The text goes into a temporary first, so s may point into this string's own buffer.
  CStringT& operator=(PCXSTR s) { m_str = s ? StdString(s) : StdString(); return *this; }
  CStringT& operator=(const YCHAR* s) { m_str = Traits::convert(s); return *this; }
  CStringT& operator=(XCHAR ch) { m_str.assign(1, ch); return *this; }

  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  // The pointer belongs to this string and is good only until the text is changed or the string is
  // destroyed.
  PCXSTR GetString() const { return m_str.c_str(); }
  operator PCXSTR() const { return m_str.c_str(); }
  // Checked access: an index at or past the length, or a negative one, which becomes a huge
  // size_t, throws std::out_of_range.
  XCHAR GetAt(int i) const { return m_str.at(static_cast<size_t>(i)); }
  void SetAt(int i, XCHAR ch) { m_str.at(static_cast<size_t>(i)) = ch; }
  XCHAR operator[](int i) const { return GetAt(i); }

  // Buffer access: the buffer holds at least minLength characters plus the terminator.
  PXSTR GetBuffer() { return &m_str[0]; }
  // Only grows. The added characters are zero and count towards the length until ReleaseBuffer:
  // "abc" with GetBuffer(10) has length 10, and ReleaseBuffer() brings it back to 3.
  PXSTR GetBuffer(int minLength) {
    if (minLength > GetLength()) m_str.resize(static_cast<size_t>(minLength), XCHAR(0));
    return &m_str[0];
  }
  // Unlike GetBuffer, this also shortens, so the length is exact at once.
  PXSTR GetBufferSetLength(int length) {
    m_str.resize(length > 0 ? static_cast<size_t>(length) : 0, XCHAR(0));
    return &m_str[0];
  }
  // Ends the text at newLength, or at the first terminator when newLength is -1.
  void ReleaseBuffer(int newLength = -1) {
    if (newLength < 0) {
      size_t n = vxplatform::atl_detail::length(m_str.c_str());
      m_str.resize(n);
    } else {
      // Never lengthens the text: a value beyond the present length changes nothing.
      m_str.resize(std::min(static_cast<size_t>(newLength), m_str.size()));
    }
  }
  void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
  void Truncate(int newLength) { if (newLength >= 0 && newLength < GetLength()) m_str.resize(static_cast<size_t>(newLength)); }
  void Preallocate(int length) { if (length > 0) m_str.reserve(static_cast<size_t>(length)); }

  // A negative start searches from the beginning, and one past the end finds nothing.
  int Find(XCHAR ch, int start = 0) const { return pos(m_str.find(ch, clampStart(start))); }
  int Find(PCXSTR sub, int start = 0) const {
    // Empty text is found at start itself, as long as start is not past the end.
    if (!sub || start > GetLength()) return -1;
    return pos(m_str.find(sub, clampStart(start)));
  }
  int ReverseFind(XCHAR ch) const { return pos(m_str.rfind(ch)); }
  int FindOneOf(PCXSTR chars) const { return chars ? pos(m_str.find_first_of(chars)) : -1; }

  // A count beyond the length gives the whole text, because substr stops at the end.
  CStringT Left(int count) const {
    if (count <= 0) return CStringT();
    return CStringT(m_str.substr(0, static_cast<size_t>(count)));
  }
  CStringT Right(int count) const {
    if (count <= 0) return CStringT();
    // Without the limit the subtraction below would wrap around for a count larger than the text.
    size_t n = std::min(static_cast<size_t>(count), m_str.size());
    return CStringT(m_str.substr(m_str.size() - n));
  }
  CStringT Mid(int first) const { return Mid(first, GetLength()); }
  CStringT Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    // substr throws for a start past the end, so that case is answered here. In "hello", Mid(3,
    // 10) gives "lo", the count being cut at the end.
    if (first >= GetLength()) return CStringT();
    return CStringT(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
  }

  // Returns the length after the deletion; a count reaching past the end deletes up to the end.
  int Delete(int index, int count = 1) {
    if (index < 0) index = 0;
    if (count > 0 && index < GetLength()) m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
  }
  int Insert(int index, XCHAR ch) {
    // A position outside the text is moved to the nearer end, so inserting at 100 into "abc"
    // appends.
    index = std::max(0, std::min(index, GetLength()));
    m_str.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
  }
  int Insert(int index, PCXSTR s) {
    index = std::max(0, std::min(index, GetLength()));
    if (s) m_str.insert(static_cast<size_t>(index), s);
    return GetLength();
  }
  int Replace(XCHAR oldCh, XCHAR newCh) {
    int n = 0;
    for (auto& c : m_str) if (c == oldCh) { c = newCh; ++n; }
    return n;
  }
  // Returns the number of replacements; a null newText deletes the matches. Empty oldText is
  // refused, since it would match at every position.
  int Replace(PCXSTR oldText, PCXSTR newText) {
    if (!oldText || !*oldText) return 0;
    // Copies, so both arguments may point into the text being changed.
    StdString from(oldText), to(newText ? newText : StdString());
    int n = 0;
    size_t p = 0;
    while ((p = m_str.find(from, p)) != StdString::npos) {
      m_str.replace(p, from.size(), to);
      // Continues behind the inserted text, so it is not searched again: replacing "a" by "aa" in
      // "aba" gives "aabaa" and 2, where a rescan would never end.
      p += to.size();
      ++n;
    }
    return n;
  }
  // Returns how many characters were taken out.
  int Remove(XCHAR ch) {
    size_t before = m_str.size();
    m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
    return static_cast<int>(before - m_str.size());
  }

  CStringT& MakeLower() { for (auto& c : m_str) c = Traits::toLower(c); return *this; }
  CStringT& MakeUpper() { for (auto& c : m_str) c = Traits::toUpper(c); return *this; }
  CStringT& MakeReverse() { std::reverse(m_str.begin(), m_str.end()); return *this; }
  CStringT& TrimLeft() {
    size_t i = 0;
    while (i < m_str.size() && Traits::isSpace(m_str[i])) ++i;
    m_str.erase(0, i);
    return *this;
  }
  CStringT& TrimRight() {
    size_t n = m_str.size();
    while (n > 0 && Traits::isSpace(m_str[n - 1])) --n;
    m_str.resize(n);
    return *this;
  }
  // Cutting the end first leaves fewer characters to move when the front is erased.
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  CStringT& TrimLeft(XCHAR ch) {
    size_t i = 0;
    while (i < m_str.size() && m_str[i] == ch) ++i;
    m_str.erase(0, i);
    return *this;
  }
  CStringT& TrimRight(XCHAR ch) {
    size_t n = m_str.size();
    while (n > 0 && m_str[n - 1] == ch) --n;
    m_str.resize(n);
    return *this;
  }
  CStringT& Trim(XCHAR ch) { return TrimRight(ch).TrimLeft(ch); }

  // Only the sign of the result has a meaning: negative, zero or positive.
  int Compare(PCXSTR other) const { return m_str.compare(other ? other : StdString()); }
  // Lowers two copies character by character, so neither text is changed.
  int CompareNoCase(PCXSTR other) const {
    CStringT a(*this), b(other);
    a.MakeLower();
    b.MakeLower();
    return a.m_str.compare(b.m_str);
  }

  void Append(PCXSTR s) { if (s) m_str.append(s); }
  // Reads length characters without looking for a terminator, so s must hold that many.
  void Append(PCXSTR s, int length) { if (s && length > 0) m_str.append(s, static_cast<size_t>(length)); }
  void AppendChar(XCHAR ch) { m_str.push_back(ch); }
  void Append(const CStringT& s) { m_str.append(s.m_str); }

  // printf rules of the platform ("%ls" for wide text, "%s" for narrow).
  void Format(PCXSTR fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
  }
  // When formatting fails, the present text stays as it was.
  void AppendFormat(PCXSTR fmt, ...) {
    va_list args;
    va_start(args, fmt);
    StdString out;
    if (fmt && Traits::vformat(out, fmt, args) >= 0) m_str.append(out);
    va_end(args);
  }
  // The result is built apart from m_str, so an argument may point into this string, as in
  // s.Format("%s!", s.GetString()). A null or failing format empties the text.
  void FormatV(PCXSTR fmt, va_list args) {
    StdString out;
    if (fmt && Traits::vformat(out, fmt, args) >= 0) m_str = out; else m_str.clear();
  }

  CStringT& operator+=(const CStringT& s) { m_str += s.m_str; return *this; }
  CStringT& operator+=(PCXSTR s) { if (s) m_str += s; return *this; }
  CStringT& operator+=(XCHAR ch) { m_str += ch; return *this; }

  // The sum is built in a copy of the left side, so both operands stay unchanged.
  friend CStringT operator+(const CStringT& a, const CStringT& b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const CStringT& a, PCXSTR b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(PCXSTR a, const CStringT& b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const CStringT& a, XCHAR b) { CStringT r(a); r += b; return r; }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_str == b.m_str; }
  // Goes through Compare, so a null pointer equals an empty string.
  friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
  friend bool operator==(PCXSTR a, const CStringT& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
  friend bool operator!=(const CStringT& a, PCXSTR b) { return !(a == b); }
  friend bool operator!=(PCXSTR a, const CStringT& b) { return !(b == a); }
  // Orders by character value, so case matters: "B" comes before "a".
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.m_str < b.m_str; }

  // The text as a standard string (full length).
  const StdString& str() const { return m_str; }

 private:
  // Turns the library's npos into the -1 that the search methods promise.
  static int pos(size_t p) { return p == StdString::npos ? -1 : static_cast<int>(p); }
  static size_t clampStart(int start) { return start < 0 ? 0 : static_cast<size_t>(start); }

  // The whole state of the string. It can hold zero characters inside its length, which the
  // pointer-based methods take as the end of the text.
  StdString m_str;
};

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;
// The plain name means the wide string, so narrow text given to it is converted.
typedef CStringW CString;
