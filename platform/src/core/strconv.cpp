/*
 * Converts text between bytes and wide characters, in UTF-8 or a numbered code page. UTF-8 is
 * decoded and encoded by hand; other pages go through an iconv descriptor opened and closed within
 * one conversion. Both public conversions build the whole result first and only then compare it
 * with the caller's buffer, so a sizing call costs as much as the real one and a buffer that is
 * too small is left unwritten. The one piece of shared state is the atomic ANSI code page.
 */
#include "win/strconv.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>

#include "vxplatform/testing/control.h"
#include "win/error.h"

namespace {

std::atomic<unsigned> g_ansiCodePage{CP_UTF8};

// The ANSI, thread and OEM pseudo pages all resolve to the one process-wide setting. Callers
// resolve once per conversion, so a concurrent change cannot split a text between two pages.
UINT resolveCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP) return g_ansiCodePage.load();
  return codePage;
}

// Decodes UTF-8; invalid bytes become U+FFFD, or fail when strict.
bool decodeUtf8(const char* s, size_t n, std::u32string& out, bool strict) {
  size_t i = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (i < n) {
    unsigned c = p[i];
    unsigned cp = 0;
    size_t len = 0;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    // A stray continuation byte leaves len at 0, and a sequence cut off by the end of input fails
    // here before any byte past n is read.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok) {
      // Smallest code point that needs each length, which rejects overlong forms: C0 80 decodes to
      // 0, below 0x80, so it is invalid.
      static const unsigned minForLen[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < minForLen[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    }
    if (!ok) {
      if (strict) return false;
      out.push_back(0xFFFD);
      // Only one byte is skipped, so decoding resumes at the next possible lead byte. A truncated
      // E2 82 therefore gives two U+FFFD.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return true;
}

// Appends one code point as one to four bytes; a surrogate is replaced by U+FFFD first. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void encodeUtf8(char32_t cp, std::string& out) {
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  if (cp < 0x80) out.push_back(static_cast<char>(cp));
  else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Recurses once at most, since U+FFFD fits the three-byte branch.
    encodeUtf8(0xFFFD, out);
  }
}

iconv_t openIconv(const char* to, const char* from) { return iconv_open(to, from); }

std::string iconvName(UINT codePage) { return "CP" + std::to_string(codePage); }

// Decodes text of a code page through iconv; undecodable bytes become U+FFFD.
bool decodeCodePage(UINT codePage, const char* s, size_t n, std::u32string& out, bool strict) {
  // Naming the byte order keeps byte order marks out of the output and matches char32_t on a
  // little-endian machine.
  iconv_t cd = openIconv("UTF-32LE", iconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) { SetLastError(ERROR_INVALID_PARAMETER); return false; }
  char* in = const_cast<char*>(s);
  size_t inLeft = n;
  while (inLeft > 0) {
    char32_t buf[256];
    char* outp = reinterpret_cast<char*>(buf);
    size_t outLeft = sizeof(buf);
    size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    size_t got = (sizeof(buf) - outLeft) / sizeof(char32_t);
    out.append(buf, got);
    if (r == static_cast<size_t>(-1)) {
      // A full buffer is no error: iconv has advanced in and inLeft, so the next pass goes on from
      // there. 600 single-byte characters arrive as 256, 256 and 88.
      if (errno == E2BIG) continue;
      if (strict) { iconv_close(cd); return false; }
      out.push_back(0xFFFD);
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return true;
}

// Encodes code points into a code page; a code point it cannot hold becomes the default character.
bool encodeCodePage(UINT codePage, const std::u32string& text, std::string& out, const char* defaultChar,
                    bool& usedDefault) {
  iconv_t cd = openIconv(iconvName(codePage).c_str(), "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) { SetLastError(ERROR_INVALID_PARAMETER); return false; }
  const char* fallback = defaultChar ? defaultChar : "?";
  // Converting one code point per call ties a failure to exactly that code point, so only it is
  // replaced.
  for (char32_t cp : text) {
    char32_t one = cp;
    char* in = reinterpret_cast<char*>(&one);
    size_t inLeft = sizeof(one);
    char buf[16];
    char* outp = buf;
    size_t outLeft = sizeof(buf);
    size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    if (r == static_cast<size_t>(-1)) {
      // Returns the descriptor to its initial state, so that the failed conversion does not affect
      // the next code point.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out.append(fallback);
      usedDefault = true;
    } else {
      out.append(buf, sizeof(buf) - outLeft);
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

UINT GetACP() { return g_ansiCodePage.load(); }

namespace vxplatform {
// Zero restores the UTF-8 default.
void setAnsiCodePage(unsigned codePage) { g_ansiCodePage.store(codePage == 0 ? CP_UTF8 : codePage); }
unsigned ansiCodePage() { return g_ansiCodePage.load(); }
}  // namespace vxplatform

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted too; with an explicit length none is added,
  // and embedded nulls are ordinary characters.
  size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  UINT cp = resolveCodePage(codePage);
  std::u32string text;
  bool ok = cp == CP_UTF8 ? decodeUtf8(src, n, text, strict) : decodeCodePage(cp, src, n, text, strict);
  if (!ok) {
    if (GetLastError() != ERROR_INVALID_PARAMETER) SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  int needed = static_cast<int>(text.size());
  if (dstLen == 0) return needed;
  if (needed > dstLen) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < text.size(); ++i) dst[i] = static_cast<wchar_t>(text[i]);
  return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = srcLen == -1 ? std::wcslen(src) + 1 : static_cast<size_t>(srcLen);
  UINT cp = resolveCodePage(codePage);
  std::string out;
  bool usedDefault = false;
  if (cp == CP_UTF8) {
    // Each wchar_t is taken as a whole code point; surrogate pairs are not joined.
    for (size_t i = 0; i < n; ++i) encodeUtf8(static_cast<char32_t>(src[i]), out);
  } else {
    std::u32string text;
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char32_t>(src[i]));
    if (!encodeCodePage(cp, text, out, defaultChar, usedDefault)) return 0;
  }
  // Set on sizing calls too, and before the buffer check. For UTF-8 it is FALSE even when a
  // surrogate was replaced.
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  int needed = static_cast<int>(out.size());
  if (dstLen == 0) return needed;
  if (needed > dstLen) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), out.size());
  return needed;
}
